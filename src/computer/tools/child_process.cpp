#include "computer/tools/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "base/start_environment.h"
#include "base/utf8.h"
#include "computer/tools/outcome.h"

namespace kelvo::computer::tools {
namespace {

// What stop() still takes from a pipe that a writer keeps filling.
constexpr int kDrainReads = 16;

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

// Reaps `pid` on a detached thread that runs nothing but the wait: no object of the program and
// no state of a library is made or touched on it, and it has no thread-exit clean-up, so it may
// still be waiting, or be ending, while the process exits (which ends it). No thread: the child
// stays a zombie until the process ends.
void wait_on_its_own(pid_t pid) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_t thread;
  if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0)
    (void)pthread_create(
        &thread, &attributes,
        [](void* child) -> void* {
          ::waitpid(static_cast<pid_t>(reinterpret_cast<std::intptr_t>(child)), nullptr, 0);
          return nullptr;
        },
        reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
  pthread_attr_destroy(&attributes);
}

}  // namespace

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

PipeReader::PipeReader(UniqueFd pipe, std::size_t held)
    : pipe_(std::move(pipe)), wake_(::eventfd(0, EFD_CLOEXEC)), held_limit_(held) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { read_all(); });
}

PipeReader::~PipeReader() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void PipeReader::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

std::string PipeReader::finish(std::size_t& dropped) {
  thread_.join();
  dropped += dropped_;
  return base::utf8_lossy(held_);
}

void PipeReader::take(std::string_view piece) {
  const std::size_t room = held_limit_ - held_.size();
  held_.append(piece.substr(0, room));
  if (piece.size() > room) dropped_ += count_characters(piece.substr(room));
}

void PipeReader::read_all() {
  char buffer[65536];
  pollfd fds[2] = {{pipe_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  bool stopped = false;
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      stopped = true;
      break;
    }
    const ssize_t n = ::read(pipe_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    take({buffer, static_cast<std::size_t>(n)});
  }
  if (stopped && ::fcntl(pipe_.get(), F_SETFL, O_NONBLOCK) == 0) {
    // What was written before the stop is kept; a writer that keeps going is cut off.
    for (int i = 0; i < kDrainReads; ++i) {
      const ssize_t n = ::read(pipe_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      take({buffer, static_cast<std::size_t>(n)});
    }
  }
  pipe_.reset();
  done_.store(true);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  end_group();
  reap();
}

ChildState ChildProcess::poll() const {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return {ChildState::unreadable};
  }
  if (info.si_pid == 0) return {ChildState::running};
  if (info.si_code == CLD_EXITED) return {ChildState::ended, info.si_status, true};
  return {ChildState::ended, 128 + info.si_status, false};
}

bool ChildProcess::end_group() const { return ::kill(-pid_, SIGKILL) == 0; }

void ChildProcess::reap() {
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool ChildProcess::reap_within(std::chrono::milliseconds grace) {
  const auto until = ProcessClock::now() + grace;
  while (ProcessClock::now() < until) {
    const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  wait_on_its_own(pid_);
  pid_ = -1;
  return false;
}

StartedProcess::StartedProcess(UniqueFd out, UniqueFd err, std::size_t held)
    : out_(std::move(out), held), err_(std::move(err), held) {}

std::expected<std::unique_ptr<StartedProcess>, std::string> StartedProcess::start(
    const std::vector<std::string>& argv, int input, std::size_t held_per_stream) {
  const auto failed = [](int error) {
    return std::unexpected(fmt::format("Couldn't start the command: {}", os_error_text(error)));
  };
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(errno);
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failed(errno);
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  std::unique_ptr<StartedProcess> started;
  try {
    started =
        std::make_unique<StartedProcess>(std::move(out_read), std::move(err_read), held_per_stream);
  } catch (const std::system_error& error) {
    return failed(error.code().value());
  }

  SpawnSetup setup;
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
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
  // The write ends close as this returns: on a failure the readers see the end at once.
  if (const int error = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(),
                                      base::start_environment())) {
    return failed(error);
  }
  started->child_.emplace(pid);
  return started;
}

StartedProcess::Outputs StartedProcess::collect(ProcessClock::time_point until,
                                                std::size_t& dropped) {
  while (!outputs_closed() && ProcessClock::now() < until) std::this_thread::sleep_for(kPollEvery);
  out_.stop();
  err_.stop();
  Outputs outputs;
  outputs.out = out_.finish(dropped);
  outputs.err = err_.finish(dropped);
  return outputs;
}

}  // namespace kelvo::computer::tools
