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

}  // namespace

std::string silent_mp3(std::size_t frames) {
  constexpr std::size_t kFrameBytes = 144 * 128000 / 44100;  // 417, no padding
  std::string frame(kFrameBytes, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';  // MPEG-1, Layer III, no CRC
  frame[2] = '\x90';  // 128 kbit/s, 44.1 kHz
  frame[3] = '\xC0';  // mono
  std::string data;
  for (std::size_t i = 0; i < frames; ++i) data += frame;
  return data;
}

std::string speech_mp3(const std::string& text) {
  static std::mutex mu;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mu);
  if (auto it = made.find(text); it != made.end()) return it->second;
  TempDir dir;
  const std::string wav = (dir / "speech.wav").string();
  const std::string mp3 = (dir / "speech.mp3").string();
  if (!run_quietly({"espeak-ng", "-w", wav, text}) || !run_quietly({"lame", "--quiet", "-m", "m", wav, mp3}))
    return {};
  return made[text] = read_file(mp3);
}

}  // namespace kelvo::testing
