#pragma once
// Media keys on the Linux desktop: play/pause, next and previous go to a media player over MPRIS
// on the session bus (the playing one first); volume and mute change the default PulseAudio sink;
// links go to the default handler of their scheme.
#include "platform/linux/gio_browser.h"
#include "platform/media_control.h"

namespace kelvo::platform::linux_impl {

class MprisMediaControl final : public MediaControl {
 public:
  std::expected<void, std::string> press(MediaKey key, unsigned presses) override;
  std::expected<void, std::string> open_uri(std::string_view uri) override;

 private:
  GioBrowser handler_;
};

// One volume key press moves the default sink by this share of the nominal volume.
inline constexpr unsigned kVolumeStepPercent = 2;

}  // namespace kelvo::platform::linux_impl
