#include "computer/tools/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "computer/tools/unique_fd.h"
#include "base/utf8.h"

extern char** environ;

namespace kelvo::computer::tools {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollEvery = 50ms;
constexpr auto kReaderGrace = 2s;  // after the group was killed, for the pipes to close

std::vector<std::string> bash_argv(std::string_view command) {
  return {"/bin/bash", "--noprofile", "--norc", "-c", std::string(command)};
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view trim_end_space(std::string_view text) {
  const std::string_view trimmed = base::trim_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// One output pipe read to its end on a thread of its own; the first bytes are held, the rest
// counted. A wake-up ends the reading early (a pipe held open by a process that escaped).
class PipeReader {
 public:
  PipeReader(UniqueFd pipe) : pipe_(std::move(pipe)), wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::thread([this] { read_all(); });
  }
  ~PipeReader() {
    stop();
    if (thread_.joinable()) thread_.join();
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool done() const { return done_.load(); }
  void stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }
  // Waits for the end; the text held, decoded (U+FFFD for invalid sequences).
  std::string finish(std::size_t& dropped) {
    thread_.join();
    dropped += dropped_;
    return base::utf8_lossy(held_);
  }

 private:
  void read_all() {
    char buffer[65536];
    pollfd fds[2] = {{pipe_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      const ssize_t n = ::read(pipe_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::string_view piece(buffer, static_cast<std::size_t>(n));
      const std::size_t room = kHeldStreamBytes - held_.size();
      held_.append(piece.substr(0, room));
      if (piece.size() > room) dropped_ += count_characters(piece.substr(room));
    }
    pipe_.reset();
    done_.store(true);
  }

  UniqueFd pipe_;
  UniqueFd wake_;
  std::string held_;
  std::size_t dropped_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::int32_t exit_code_of(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Waits a little for a killed process; one that still lives (it runs as another user) is left
// to a waiter of its own so that it does not stay a zombie.
void reap_killed(pid_t pid) {
  const auto until = Clock::now() + kReaderGrace;
  while (Clock::now() < until) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(kPollEvery);
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

CommandArgs read_command_args(const nlohmann::json& args) {
  CommandArgs parsed;
  if (!args.is_object()) return parsed;
  if (const auto it = args.find("command"); it != args.end() && it->is_string()) {
    parsed.command = std::string(base::trim_space(it->get_ref<const std::string&>()));
  }
  if (const auto it = args.find("admin"); it != args.end() && it->is_boolean()) {
    parsed.admin = it->get<bool>();
  }
  if (const auto it = args.find("timeout_s"); it != args.end()) {
    std::optional<std::uint64_t> seconds;
    if (it->is_number_unsigned()) seconds = it->get<std::uint64_t>();
    if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0) {
      seconds = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    if (seconds) parsed.timeout_s = static_cast<int>(std::clamp<std::uint64_t>(*seconds, 1, 300));
  }
  return parsed;
}

std::expected<CommandRun, std::string> run_with_timeout(const std::vector<std::string>& argv,
                                                        int limit_s) {
  const auto failed = [](int error) {
    return std::unexpected(fmt::format("Couldn't start the command: {}", os_error_text(error)));
  };
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(errno);
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failed(errno);
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (const int error =
          ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ)) {
    return failed(error);
  }
  out_write.reset();
  err_write.reset();

  PipeReader out_reader(std::move(out_read));
  PipeReader err_reader(std::move(err_read));
  const auto deadline = Clock::now() + std::chrono::seconds(limit_s);
  CommandRun run;
  bool ended = false;
  while (true) {
    if (!ended) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ended = true;
        run.exit_code = exit_code_of(status);
      } else if (r < 0 && errno != EINTR) {
        break;  // the state is unreadable: no exit code, nothing stopped
      }
    }
    // The command is over once it ended and everything that held its output let go.
    if (ended && out_reader.done() && err_reader.done()) break;
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      if (!ended) reap_killed(pid);
      run.exit_code.reset();
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  // The readers end when the pipes close; a pipe still held (by a process outside the group,
  // or when the state was unreadable) is let go of after a grace, or at the deadline.
  const auto readers_until = run.timed_out ? Clock::now() + kReaderGrace : deadline;
  while (!(out_reader.done() && err_reader.done()) && Clock::now() < readers_until) {
    std::this_thread::sleep_for(kPollEvery);
  }
  out_reader.stop();
  err_reader.stop();
  run.stdout_text = out_reader.finish(run.dropped_characters);
  run.stderr_text = err_reader.finish(run.dropped_characters);
  return run;
}

std::string join_output(std::string_view output, std::string_view errors) {
  const std::string_view out = trim_end_space(output);
  const std::string_view err = trim_end_space(errors);
  if (!out.empty() && !err.empty()) return fmt::format("{}\n[stderr]\n{}", out, err);
  return std::string(out.empty() ? err : out);
}

std::string truncate_output(std::string_view text, std::size_t dropped) {
  const std::size_t count = count_characters(text) + dropped;
  if (count <= kOutputCharacters) return std::string(text);
  std::size_t kept = 0, end = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == kOutputCharacters)
      break;
    ++end;
  }
  return fmt::format("{}\n[{} more characters cut]", text.substr(0, end),
                     count - kOutputCharacters);
}

TaskOutcome command_outcome(const CommandRun& run, int limit_s) {
  std::string joined = join_output(run.stdout_text, run.stderr_text);
  TaskOutcome outcome;
  outcome.exit_code = run.exit_code;
  if (run.timed_out) {
    if (!joined.empty()) joined += '\n';
    joined += fmt::format("[Timed out after {}s; the command was stopped.]", limit_s);
    outcome.output = truncate_output(joined, run.dropped_characters);
    outcome.error = fmt::format("Timed out after {}s.", limit_s);
    return outcome;
  }
  outcome.output = truncate_output(joined, run.dropped_characters);
  if (run.exit_code == 0) {
    outcome.ok = true;
  } else {
    outcome.error = fmt::format("The command exited with code {}.",
                                run.exit_code ? std::to_string(*run.exit_code) : "unknown");
  }
  return outcome;
}

TaskOutcome run_command(const CommandArgs& args) {
  if (args.command.empty()) return outcome_error("No command was given.");
  if (args.admin) return run_elevated(args.command, args.timeout_s);
  auto run = run_with_timeout(bash_argv(args.command), args.timeout_s);
  if (!run) return outcome_error(run.error());
  return command_outcome(*run, args.timeout_s);
}

TaskOutcome run_elevated(std::string_view command, int limit_s,
                         const std::vector<std::string>& elevator) {
  std::vector<std::string> argv = elevator;
  for (std::string& arg : bash_argv(command)) argv.push_back(std::move(arg));
  auto run = run_with_timeout(argv, limit_s);
  if (!run) return outcome_error(run.error());
  // pkexec answers 126 when the user dismissed the prompt, 127 when it was refused or failed.
  if (!run->timed_out && (run->exit_code == 126 || run->exit_code == 127)) {
    const std::string said = join_output(run->stdout_text, run->stderr_text);
    return outcome_error(
        said.empty() ? "Administrator access was declined, or the elevated command couldn't start."
                     : fmt::format("Administrator access was declined or failed: {}", said));
  }
  return command_outcome(*run, limit_s);
}

}  // namespace kelvo::computer::tools
