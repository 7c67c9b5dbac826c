#pragma once
// Media keys and music links: the player keys go to the running media player, the volume keys
// to the sound output, and a link to the default handler of its scheme.
#include <expected>
#include <string>
#include <string_view>

namespace kelvo::platform {

enum class MediaKey { PlayPause, Next, Previous, VolumeUp, VolumeDown, Mute };

class MediaControl {
 public:
  virtual ~MediaControl() = default;
  // Presses `key` `presses` times as one action; the error says in a few words why it failed.
  // Any thread; blocks until the action has been handed over.
  virtual std::expected<void, std::string> press(MediaKey key, unsigned presses) = 0;
  // Starts the default handler of the link's scheme with the link as its one argument and
  // returns without waiting for it.
  virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;
};

}  // namespace kelvo::platform
