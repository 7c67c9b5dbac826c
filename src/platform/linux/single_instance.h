#pragma once
// One running instance per user: the first start holds an exclusive lock on NAME.lock and
// listens on the Unix socket NAME.sock, both in the user's runtime folder; a later start finds
// the lock taken, sends its arguments and working folder over the socket and ends. Connections
// from another user are refused.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GSocketService GSocketService;

namespace kelvo::platform::linux_impl {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string working_dir)>;

  // Takes the lock in `dir` (created 0700 when missing), or finds it taken.
  static std::expected<SingleInstance, std::string> acquire(const std::filesystem::path& dir,
                                                            std::string_view name);
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  bool primary() const { return lock_fd_ >= 0; }
  // First instance: accepts second launches on the default main context.
  std::expected<void, std::string> listen(Handler handler);
  // Later instance: hands `args` and `working_dir` to the first one, trying `attempts` times
  // 50 ms apart while the first one may still be starting.
  std::expected<void, std::string> forward(const std::vector<std::string>& args,
                                           const std::string& working_dir, int attempts = 40) const;

 private:
  SingleInstance(int lock_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}
  int lock_fd_ = -1;
  std::filesystem::path socket_path_;
  GSocketService* service_ = nullptr;
  Handler* handler_ = nullptr;
};

}  // namespace kelvo::platform::linux_impl
