#pragma once
// The audio devices as the voice side sees them: inputs and outputs by display name, the saved
// choice looked up again at every opening (blank or absent: the system default), and the
// system's default microphone. Nothing is cached: every call looks at the devices afresh. The
// forms without a host use the system's.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio_host.h"

namespace kelvo::voice {

struct AudioDevice {
  std::string name;
  bool is_default = false;  // the default device of the same direction carries this name
  bool operator==(const AudioDevice&) const = default;
};

struct AudioDevices {
  std::vector<AudioDevice> inputs;
  std::vector<AudioDevice> outputs;
  bool operator==(const AudioDevices&) const = default;
};

// {"inputs": [{"name", "is_default"}...], "outputs": [...]}, keys in this order.
nlohmann::ordered_json to_json(const AudioDevices& devices);

// How long listing the devices may take as a whole.
inline constexpr std::chrono::milliseconds kDeviceListBound{2000};
inline constexpr std::string_view kSoundServerSilent =
    "Kelvo couldn't list the audio devices: the sound server isn't answering. Try again in a "
    "moment.";

// Inputs and outputs in the system's order, asked of the system in one round within `bound`.
// A system without a sound server gives empty lists; one that does not answer in time gives
// kSoundServerSilent.
std::expected<AudioDevices, std::string> list_audio_devices(
    platform::AudioHost& host, std::chrono::milliseconds bound = kDeviceListBound);

// The index in `names` that the saved name stands for: the first exact match of the trimmed
// saved name, else the first match with leading device numbers ("2- ") stripped on both sides.
std::optional<std::size_t> find_device_index(std::span<const std::string> names,
                                             const std::optional<std::string>& saved);
// "2- USB Microphone" -> "USB Microphone"; a name without a leading number is returned whole.
std::string_view strip_device_number(std::string_view name);

// The device the saved name stands for, else the system default (none when there is none).
std::unique_ptr<platform::AudioEndpoint> pick_input_device(platform::AudioHost& host,
                                                           const std::optional<std::string>& saved);
std::unique_ptr<platform::AudioEndpoint> pick_output_device(
    platform::AudioHost& host, const std::optional<std::string>& saved);

// The system's default microphone's name; none when there is none or it can't be read.
std::optional<std::string> default_input_name(platform::AudioHost& host);
// Why the open microphone should be reopened: "the default microphone is now {}" when the
// default has a name other than the open one's.
std::optional<std::string> default_mic_change_reason(const std::optional<std::string>& default_name,
                                                     std::string_view open_name);

}  // namespace kelvo::voice
