#include "support/mp3_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "support/temp_dir.h"

namespace kelvo::testing {
namespace {

// Runs the program with its arguments (no shell), output to /dev/null; true on exit code 0.
bool run_quietly(std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `frames` frames of `bytes` each: the header's second and third bytes, then zeros.
std::string silent_frames(std::size_t frames, std::size_t bytes, char version_layer, char rates) {
  std::string frame(bytes, '\0');
  frame[0] = '\xFF';
  frame[1] = version_layer;
  frame[2] = rates;
  frame[3] = '\xC0';  // mono
  std::string data;
  for (std::size_t i = 0; i < frames; ++i) data += frame;
  return data;
}

}  // namespace

std::string silent_mp3(std::size_t frames) {
  // MPEG-1, Layer III, no CRC; 128 kbit/s, 44.1 kHz: 144 * 128000 / 44100 = 417 bytes.
  return silent_frames(frames, 417, '\xFB', '\x90');
}

std::string silent_mp3_8khz(std::size_t frames) {
  // MPEG-2.5, Layer III, no CRC; 32 kbit/s, 8 kHz: 72 * 32000 / 8000 = 288 bytes.
  return silent_frames(frames, 288, '\xE3', '\x48');
}

std::string speech_mp3(const std::string& text) {
  static std::mutex mu;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mu);
  if (auto it = made.find(text); it != made.end()) return it->second;
  TempDir dir;
  const std::string wav = (dir / "speech.wav").string();
  const std::string mp3 = (dir / "speech.mp3").string();
  if (!run_quietly({"espeak-ng", "-w", wav, text}) ||
      !run_quietly({"lame", "--quiet", "-m", "m", wav, mp3}))
    return {};
  return made[text] = read_file(mp3);
}

}  // namespace kelvo::testing
