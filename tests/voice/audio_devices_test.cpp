#include "voice/audio_devices.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_audio_host.h"

namespace kelvo::voice {
namespace {

using platform::fake::FakeAudioHost;
using platform::fake::FakeEndpoint;

FakeEndpoint input(std::optional<std::string> name) {
  return FakeEndpoint{.name = std::move(name), .input = true};
}
FakeEndpoint output(std::optional<std::string> name) {
  return FakeEndpoint{.name = std::move(name), .input = false};
}

TEST(StripDeviceNumber, OnlyALeadingNumberGoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2- USB Microphone", "USB Microphone"},
      {"12- Headset", "Headset"},
      {"- Mic", "- Mic"},
      {"Mic 2- Left", "Mic 2- Left"},
      {"Speakers (2- High Definition Audio)", "Speakers (2- High Definition Audio)"},
      {"2-Headset", "2-Headset"},
      {"2 - Headset", "2 - Headset"},
      {"3- 4- Headset", "4- Headset"},
      {"7- ", ""},
      {"", ""},
  };
  for (const auto& [name, stripped] : cases) EXPECT_EQ(strip_device_number(name), stripped) << name;
}

TEST(FindDeviceIndex, ExactThenLoose) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> saved;
    std::optional<std::size_t> index;
  };
  const std::vector<Case> cases = {
      {{"Mic", "Headset"}, "  Headset \t", 1},
      {{"Mic", "Headset"}, "\xC2\xA0Headset\xE2\x80\x83", 1},  // no-break and em spaces
      {{"Headset"}, "headset", std::nullopt},
      {{"Headset"}, "2- Headset", 0},
      {{"Mic", "3- Headset"}, "Headset", 1},
      {{"2- Headset"}, "3- Headset", 0},
      {{"2- Headset", "Headset"}, "Headset", 1},
      {{"2- Headset", "3- Headset"}, "3- Headset", 1},
      {{" Headset"}, "Headset", std::nullopt},  // device names are not trimmed
      {{"Twin", "Twin"}, "Twin", 0},
      {{"Mic"}, "   ", std::nullopt},
      {{"Mic"}, "", std::nullopt},
      {{"Mic"}, std::nullopt, std::nullopt},
      {{}, "Mic", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_device_index(c.names, c.saved), c.index) << c.saved.value_or("<none>");
}

TEST(ListAudioDevices, InputsAndOutputsWithTheirDefaults) {
  FakeAudioHost host({input("Twin"), output("Speakers"), input(std::nullopt), input("Twin"),
                      input("USB Mic"), output(std::nullopt), output("HDMI")});
  host.set_default_input(0);
  host.set_default_output(6);
  AudioDevices devices = list_audio_devices(host).value();
  EXPECT_EQ(devices, (AudioDevices{{{"Twin", true}, {"Twin", true}, {"USB Mic", false}},
                                   {{"Speakers", false}, {"HDMI", true}}}));
  EXPECT_EQ(
      to_json(devices).dump(),
      R"({"inputs":[{"name":"Twin","is_default":true},{"name":"Twin","is_default":true},)"
      R"({"name":"USB Mic","is_default":false}],"outputs":[{"name":"Speakers","is_default":false},)"
      R"({"name":"HDMI","is_default":true}]})");

  // No default output, and a default input whose name can't be read: nothing is default.
  host.set_default_output(std::nullopt);
  host.set_default_input(2);
  devices = list_audio_devices(host).value();
  for (const auto& device : devices.inputs) EXPECT_FALSE(device.is_default) << device.name;
  for (const auto& device : devices.outputs) EXPECT_FALSE(device.is_default) << device.name;
  EXPECT_EQ(default_input_name(host), std::nullopt);
}

TEST(ListAudioDevices, ASoundServerThatIsSilentIsToldByTheKindOfFailure) {
  using platform::AudioFailure;
  struct Case {
    AudioFailure failure;
    std::optional<std::string> error;  // none: empty lists
  };
  const std::vector<Case> cases = {
      {{AudioFailure::TimedOut, "A backend-specific error has occurred: Timeout"},
       std::string(kSoundServerSilent)},
      {{AudioFailure::TimedOut, "no answer"}, std::string(kSoundServerSilent)},
      // No sound server at all, even when the failure's text reads like a time-out.
      {{AudioFailure::Failed, "A backend-specific error has occurred: Timeout"}, std::nullopt},
      {{AudioFailure::Failed, "A backend-specific error has occurred: Connection refused"},
       std::nullopt},
  };
  FakeAudioHost host({input("Mic"), output("Speakers")});
  for (const auto& c : cases) {
    host.fail_enumeration(c.failure);
    auto listed = list_audio_devices(host);
    if (c.error) {
      ASSERT_FALSE(listed) << c.failure.text;
      EXPECT_EQ(listed.error(), *c.error);
    } else {
      ASSERT_TRUE(listed) << c.failure.text;
      EXPECT_EQ(to_json(*listed).dump(), R"({"inputs":[],"outputs":[]})");
    }
  }
  host.fail_enumeration(std::nullopt);
  EXPECT_EQ(list_audio_devices(host).value().inputs, (std::vector<AudioDevice>{{"Mic", false}}));
}

std::optional<std::string> name_of(const std::unique_ptr<platform::AudioEndpoint>& endpoint) {
  if (!endpoint) return std::nullopt;
  auto name = endpoint->name();
  return name ? std::optional(*name) : std::nullopt;
}

TEST(PickDevice, SavedNameElseTheDefault) {
  FakeAudioHost host(
      {input("Built-in"), input("2- Headset"), output("Headset"), output("Speakers")});
  host.set_default_input(0);
  host.set_default_output(3);
  const std::vector<std::pair<std::optional<std::string>, std::string>> inputs = {
      {"Headset", "2- Headset"},
      {"HEADSET", "Built-in"},
      {"  ", "Built-in"},
      {std::nullopt, "Built-in"}};
  for (const auto& [saved, picked] : inputs)
    EXPECT_EQ(name_of(pick_input_device(host, saved)), picked) << saved.value_or("<none>");
  // Outputs are picked among outputs only.
  EXPECT_EQ(name_of(pick_output_device(host, "Built-in")), "Speakers");
  EXPECT_EQ(name_of(pick_output_device(host, "3- Headset")), "Headset");

  host.set_default_input(std::nullopt);
  EXPECT_EQ(pick_input_device(host, "Nothing like it"), nullptr);
  EXPECT_EQ(name_of(pick_input_device(host, "Headset")), "2- Headset");
}

TEST(DefaultMicChangeReason, OnlyWhenTheDefaultIsAnotherDevice) {
  EXPECT_EQ(default_mic_change_reason(std::nullopt, "Mic"), std::nullopt);
  EXPECT_EQ(default_mic_change_reason("Mic", "Mic"), std::nullopt);
  EXPECT_EQ(default_mic_change_reason("Headset", "Mic"), "the default microphone is now Headset");
  EXPECT_EQ(default_mic_change_reason("mic", "Mic"), "the default microphone is now mic");
}

}  // namespace
}  // namespace kelvo::voice
