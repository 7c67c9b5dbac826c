#pragma once
// The HTTP layer: one exchange per call over libcurl's multi interface, on a fresh connection,
// with a deadline for the whole exchange, driven in slices of at most 40 ms and abandoned at
// once when its cancel token fires. Only http and https; redirects only when asked for.
// Every body is capped on the bytes received (never on the announced length), and going over
// the cap is an error of its own.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/cancel.h"

namespace kelvo::server::http {

// How often an exchange checks a cancel token's polled condition. An exchange with nothing to
// poll waits on its sockets and libcurl's own timers alone (a cancel wakes it).
inline constexpr std::chrono::milliseconds kSlice{40};

// The cap on the body of a success (2xx) unless the request sets its own: 64 MiB, far above
// any JSON reply or spoken audio the agent server gives (a voice turn carries its audio inside
// the JSON; half an hour of speech is some 30 MB). Downloads with a known limit set theirs.
inline constexpr std::size_t kDefaultMaxBody = 64 * 1024 * 1024;
// The cap on the body of any other answer, which is only read for its error text: 16 KiB. A
// plain-text message counts only up to 300 bytes, and a JSON error object with its "detail"
// or "error" text (or a list of field errors) fits many times over. A longer one is dropped:
// the answer keeps its status, with no text.
inline constexpr std::size_t kMaxErrorBody = 16 * 1024;

// Only a 2xx answer is a success; any other status (a redirect included) is a failure that the
// answer's text explains.
inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Which certificates a server must chain to.
enum class Trust {
  BuiltIn,  // the public web roots built into the program; the system store is not read
  System,   // the system's certificate store
};

struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;      // a file part when set
  std::optional<std::string> content_type;  // of a file part
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;            // sent as it stands
  std::vector<FormPart> form;                 // a multipart form, in this order, when not empty
  std::chrono::milliseconds timeout{30'000};  // connecting, sending and the whole answer; 0: none
  std::chrono::milliseconds connect_timeout{0};  // connecting alone; 0: libcurl's own
  long max_redirects = 0;
  std::size_t max_body = kDefaultMaxBody;  // cap on the body bytes of a success
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as the server wrote them
  // A success's body (empty when streamed), or the text of any other answer: at most
  // kMaxErrorBody bytes, empty when it broke off or was longer.
  std::string body;
};

struct Error {
  enum class Kind {
    Failed,     // no answer, a broken exchange, TLS or proxy failure
    TimedOut,   // the deadline passed
    TooLarge,   // a success with more body bytes than max_body
    Cancelled,  // the cancel token fired
    BrokenOff,  // a success whose body ended before its announced end
  };
  Kind kind = Kind::Failed;
  std::string text;
  long status = 0;  // TooLarge: the status of the answer whose body went over
};

// Takes each received body chunk of a success (2xx); false stops reading, and the exchange then
// ends as a success. What a sink throws ends the exchange and reaches the caller.
using ChunkSink = std::function<bool(std::string_view chunk)>;
// Sees each head as soon as it has arrived, with its status and headers: those of redirects
// and interim answers too, the final answer's last, before any chunk of its body.
using HeadSink = std::function<void(const Response& head)>;

class Client {
 public:
  explicit Client(Trust trust = Trust::BuiltIn, std::string user_agent = {});

  // The whole answer, body kept.
  std::expected<Response, Error> send(const Request& request,
                                      const CancelToken* cancel = nullptr) const;
  // A success's body goes to `sink` chunk by chunk as it arrives; any other answer's body is
  // kept in the response's body instead. (For both: such an answer whose body breaks off
  // comes back with an empty body.)
  std::expected<Response, Error> stream(const Request& request, const ChunkSink& sink,
                                        const CancelToken* cancel = nullptr) const;
  // As stream, and `head` sees each head as soon as it has arrived.
  std::expected<Response, Error> stream(const Request& request, const HeadSink& head,
                                        const ChunkSink& sink,
                                        const CancelToken* cancel = nullptr) const;

 private:
  friend struct ClientTestAccess;  // tests only: a client that trusts their own authority
  Client(std::string extra_roots_pem, std::string user_agent);

  std::expected<Response, Error> exchange(const Request& request, const HeadSink* head,
                                          const ChunkSink* sink, const CancelToken* cancel) const;

  Trust trust_;
  std::string roots_pem_;    // the roots of a test client
  bool no_handles_ = false;  // a test client for which libcurl makes no handle
  std::string user_agent_;
};

}  // namespace kelvo::server::http
