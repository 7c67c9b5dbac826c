// The audio device layer and capture against a running sound server, for audio_capture*.sh:
//   list                          prints the device lists as JSON
//   default-input                 prints the default microphone's name, or "none"
//   capture mic|system DEV UNTIL  captures DEV ("-" for the default) until UNTIL: "opened" (at
//                                 once), "failed" (the stream reports an error) or "sounding:N"
//                                 (N frames that sound have come), 60 s at the most; prints
//                                 "opened NAME", "failed" once the stream reports an error, then
//                                 "frames N", "sounding N", "level RMS" (mean RMS of the frames
//                                 that sound) and "warning: TEXT" for each logged warning.
//                                 A failed start prints "error: TEXT" and exits 1.
//   hang-server PATH SECS         a sound server that hangs: listens on the Unix socket PATH,
//                                 takes connections (printing "accepted" for each) and never
//                                 answers, for SECS seconds
// Every line also says how long the run had taken ("... @MS").
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/pulse_audio_host.h"
#include "support/log_capture.h"
#include "voice/audio_devices.h"
#include "voice/capture.h"
#include "voice/capture_host.h"

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;
const Clock::time_point g_began = Clock::now();

void say(const std::string& line) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_began).count();
  std::printf("%s @%lld\n", line.c_str(), static_cast<long long>(ms));
  std::fflush(stdout);
}

double rms(const voice::Frame& frame) {
  double sum = 0;
  for (std::int16_t s : frame) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(frame.size()));
}

std::shared_ptr<platform::AudioHost> pulse() {
  static const auto host = std::make_shared<platform::linux_impl::PulseAudioHost>();
  return host;
}

int capture(voice::CaptureKind kind, const std::string& device, const std::string& until) {
  const bool until_failed = until == "failed";
  const std::size_t until_sounding =
      until.starts_with("sounding:") ? std::stoul(until.substr(9)) : 0;
  auto frames = std::make_shared<voice::FrameChannel>();
  std::optional<std::string> saved;
  if (device != "-") saved = device;
  app::ThreadGroup threads(app::start_system_thread);
  auto handle = voice::start_capture_on(pulse(), threads, kind, saved, frames, voice::kFrameLen);
  if (!handle) {
    say("error: " + handle.error());
    return 1;
  }
  say("opened " + handle->device_name());
  std::size_t count = 0;
  std::size_t sounding = 0;
  double level = 0;
  bool failed = false;
  const auto limit = Clock::now() + std::chrono::seconds(60);
  auto reached = [&] {
    return (until_failed && failed) || (until_sounding > 0 && sounding >= until_sounding) ||
           (!until_failed && until_sounding == 0);
  };
  while (!reached() && Clock::now() < limit) {
    if (auto frame = frames->receive(std::chrono::milliseconds(50))) {
      if (frame->size() != voice::kFrameLen) say("bad frame of " + std::to_string(frame->size()));
      ++count;
      if (double r = rms(*frame); r > 100) {
        ++sounding;
        level += r;
      }
    }
    if (!failed && handle->failed()) {
      failed = true;
      say("failed");
    }
  }
  say("frames " + std::to_string(count));
  say("sounding " + std::to_string(sounding));
  say("level " +
      std::to_string(sounding ? static_cast<long>(level / static_cast<double>(sounding)) : 0));
  for (const auto& record : testing::LogCapture::instance().records())
    if (record.level == log::Level::Warn) say("warning: " + record.message);
  return 0;
}

int hang_server(const std::string& path, int seconds) {
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || path.size() >= sizeof address.sun_path) return 1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener, 16) < 0) {
    std::perror("hang-server");
    return 1;
  }
  say("listening");
  // Connections are taken and never read.
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<int> taken;
  while (Clock::now() < until) {
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    if (int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) {
      taken.push_back(client);
      say("accepted");
    }
  }
  for (int client : taken) ::close(client);
  ::close(listener);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::LogCapture::instance();
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    auto devices = voice::list_audio_devices(*pulse());
    if (!devices)
      std::printf("error: %s\n", devices.error().c_str());
    else
      std::printf("%s\n", voice::to_json(*devices).dump().c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "default-input") == 0) {
    std::printf("%s\n", voice::default_input_name(*pulse()).value_or("none").c_str());
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "capture") == 0) {
    auto kind = std::strcmp(argv[2], "system") == 0 ? voice::CaptureKind::SystemAudio
                                                    : voice::CaptureKind::Microphone;
    return capture(kind, argv[3], argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "hang-server") == 0)
    return hang_server(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: %s list | default-input | capture mic|system DEVICE "
               "opened|failed|sounding:N | hang-server PATH SECONDS\n",
               argv[0]);
  return 2;
}
