#include "voice/audio_devices.h"

#include <algorithm>

#include "base/utf8.h"

namespace kelvo::voice {
namespace {

using platform::AudioEndpoint;
using platform::AudioHost;
using platform::Direction;

std::optional<std::string> readable_name(const AudioEndpoint* endpoint) {
  if (!endpoint) return std::nullopt;
  auto name = endpoint->name();
  if (!name) return std::nullopt;
  return *name;
}

struct Named {
  std::unique_ptr<AudioEndpoint> endpoint;
  std::string name;
};

// The endpoints of one direction whose names can be read, in the system's order.
std::vector<Named> collect(AudioHost& host, Direction direction) {
  std::vector<Named> kept;
  auto endpoints = host.endpoints();
  if (!endpoints) return kept;
  for (auto& endpoint : *endpoints) {
    if (endpoint->direction() != direction) continue;
    auto name = endpoint->name();
    if (!name) continue;
    kept.push_back({std::move(endpoint), std::move(*name)});
  }
  return kept;
}

std::unique_ptr<AudioEndpoint> pick(AudioHost& host, Direction direction,
                                    const std::optional<std::string>& saved) {
  std::vector<Named> candidates = collect(host, direction);
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const auto& named : candidates) names.push_back(named.name);
  if (auto index = find_device_index(names, saved)) return std::move(candidates[*index].endpoint);
  return direction == Direction::Input ? host.default_input() : host.default_output();
}

}  // namespace

nlohmann::ordered_json to_json(const AudioDevices& devices) {
  auto list = [](const std::vector<AudioDevice>& entries) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& device : entries) {
      nlohmann::ordered_json entry;
      entry["name"] = device.name;
      entry["is_default"] = device.is_default;
      array.push_back(std::move(entry));
    }
    return array;
  };
  nlohmann::ordered_json out;
  out["inputs"] = list(devices.inputs);
  out["outputs"] = list(devices.outputs);
  return out;
}

std::expected<AudioDevices, std::string> list_audio_devices(AudioHost& host,
                                                            std::chrono::milliseconds bound) {
  auto snapshot = host.snapshot(bound);
  if (!snapshot) {
    if (snapshot.error().kind == platform::AudioFailure::TimedOut)
      return std::unexpected(std::string(kSoundServerSilent));
    return AudioDevices{};
  }
  const std::optional<std::string> default_input = readable_name(snapshot->default_input.get());
  const std::optional<std::string> default_output = readable_name(snapshot->default_output.get());
  AudioDevices devices;
  for (const auto& endpoint : snapshot->endpoints) {
    auto name = endpoint->name();
    if (!name) continue;
    if (endpoint->direction() == Direction::Input)
      devices.inputs.push_back({*name, default_input && *default_input == *name});
    else
      devices.outputs.push_back({*name, default_output && *default_output == *name});
  }
  return devices;
}

std::optional<std::size_t> find_device_index(std::span<const std::string> names,
                                             const std::optional<std::string>& saved) {
  if (!saved) return std::nullopt;
  std::string_view wanted = base::trim_space(*saved);
  if (wanted.empty() || names.empty()) return std::nullopt;
  auto exact = std::find(names.begin(), names.end(), wanted);
  if (exact != names.end()) return static_cast<std::size_t>(exact - names.begin());
  std::string_view loose = strip_device_number(wanted);
  auto stripped = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return strip_device_number(name) == loose;
  });
  if (stripped != names.end()) return static_cast<std::size_t>(stripped - names.begin());
  return std::nullopt;
}

std::string_view strip_device_number(std::string_view name) {
  std::size_t at = name.find("- ");
  if (at == std::string_view::npos || at == 0) return name;
  bool digits = std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(at),
                            [](char c) { return c >= '0' && c <= '9'; });
  return digits ? name.substr(at + 2) : name;
}

std::unique_ptr<AudioEndpoint> pick_input_device(AudioHost& host,
                                                 const std::optional<std::string>& saved) {
  return pick(host, Direction::Input, saved);
}

std::unique_ptr<AudioEndpoint> pick_output_device(AudioHost& host,
                                                  const std::optional<std::string>& saved) {
  return pick(host, Direction::Output, saved);
}

std::optional<std::string> default_input_name(AudioHost& host) {
  return readable_name(host.default_input().get());
}

std::optional<std::string> default_mic_change_reason(const std::optional<std::string>& default_name,
                                                     std::string_view open_name) {
  if (!default_name || *default_name == open_name) return std::nullopt;
  return "the default microphone is now " + *default_name;
}

}  // namespace kelvo::voice
