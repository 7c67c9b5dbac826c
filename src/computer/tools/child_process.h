#pragma once
// One child process of the command runner: started in a process group of its own with its
// output and error read through pipes on two reader threads, and never left behind unreaped.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "computer/tools/unique_fd.h"

namespace kelvo::computer::tools {

using ProcessClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kPollEvery{50};
// After a group was killed or a process ended, for its pipes to close.
inline constexpr std::chrono::milliseconds kReaderGrace{2000};

// The characters of a UTF-8 text: the bytes that do not continue a sequence.
std::size_t count_characters(std::string_view text);

// One output pipe read to its end on a thread of its own; the first `held` bytes are kept, the
// rest counted. stop() ends the reading early (a pipe held open by a process that escaped),
// after taking what the pipe already holds.
class PipeReader {
 public:
  // Throws std::system_error when the wake-up descriptor or the thread can't be made.
  PipeReader(UniqueFd pipe, std::size_t held);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool done() const { return done_.load(); }
  void stop();
  // Waits for the end; the text held, decoded (U+FFFD for invalid sequences), and adds the
  // characters not held to `dropped`.
  std::string finish(std::size_t& dropped);

 private:
  void read_all();
  void take(std::string_view piece);

  UniqueFd pipe_;
  UniqueFd wake_;
  std::size_t held_limit_;
  std::string held_;
  std::size_t dropped_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// What a poll learned of the child.
struct ChildState {
  enum Kind { running, ended, unreadable } kind = running;
  std::int32_t exit_code = 0;  // when ended; a death by signal n counts as 128 + n
  bool exited = false;         // ended by exiting, not by a signal
};

// A started process, leader of its own process group. An ended child stays a zombie until it
// is reaped, so its group id can't be taken by another process meanwhile. Destroyed before it
// was reaped or let go of, it kills its group and reaps it.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  ChildState poll() const;  // never waits, never reaps
  // SIGKILL to the whole group; false when none of it could be signalled.
  bool end_group() const;
  void reap();
  // Reaps within `grace`, true when it did; a child still there then (it runs as another user
  // and outlived the signal) is left to a waiter thread of its own so that it does not stay a
  // zombie.
  bool reap_within(std::chrono::milliseconds grace);
  // Forgets the child without signalling or reaping it (its state could not be read).
  void let_go() { pid_ = -1; }

 private:
  pid_t pid_;
};

// The process with its two readers. The pipes and the readers are made before the process is
// started, so nothing runs when they can't be.
class StartedProcess {
 public:
  // argv[0] is the program's path, never looked up on PATH. Standard input is `input` (not
  // owned), or /dev/null when it is -1; no other descriptor is inherited. The environment is the
  // one the program was started with (base/start_environment.h). The error is "Couldn't start
  // the command: ...".
  static std::expected<std::unique_ptr<StartedProcess>, std::string> start(
      const std::vector<std::string>& argv, int input, std::size_t held_per_stream);

  ChildProcess& child() { return *child_; }
  bool outputs_closed() const { return out_.done() && err_.done(); }
  // Waits until both pipes closed, at most until `until`, then stops the readers and returns
  // what they held; characters they did not hold are added to `dropped`.
  struct Outputs {
    std::string out, err;
  };
  Outputs collect(ProcessClock::time_point until, std::size_t& dropped);

  StartedProcess(UniqueFd out, UniqueFd err, std::size_t held);

 private:
  PipeReader out_;
  PipeReader err_;
  std::optional<ChildProcess> child_;  // destroyed before the readers
};

}  // namespace kelvo::computer::tools
