#pragma once
// A scriptable agent server on 127.0.0.1 for tests: answers each route with a scripted reply
// (any status, a body in chosen chunks with delays, a stall, an early close), records every
// request (headers, body, multipart parts in order) and notices when a client hangs up.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kelvo::testing {

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;                                 // decoded, without the query
  std::string target;                               // as sent, query included
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;                                 // empty for a multipart form
  std::vector<RecordedPart> parts;                  // in the order sent
  int client_port = -1;
  std::optional<std::string> header(const std::string& name) const;
};

struct Chunk {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // before the chunk is written
  std::size_t times = 1;               // written this many times over (a large body, held once)
};

enum class BodyMode { Length, Chunked, CloseDelimited };

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Chunk> chunks;
  BodyMode mode = BodyMode::Length;
  bool stall = false;        // after the chunks, hold the connection until the client hangs up
  bool close_early = false;  // after the chunks, drop the connection without ending the body
  std::optional<std::size_t> length;  // Length mode: the length announced in place of the body's

  static Reply json(std::string body, int status = 200);
  static Reply text(std::string body, int status = 200);
  // The body in `pieces` (each written as it stands), sent the `mode` way.
  static Reply pieces(BodyMode mode, std::vector<std::string> pieces,
                      std::string content_type = "application/octet-stream");
  // The body split into `pieces` (each written as it stands), chunked transfer.
  static Reply streamed(std::vector<std::string> pieces, std::chrono::milliseconds delay = {});
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class AgentServer {
 public:
  AgentServer();                   // plain HTTP on a port of the system's choosing
  explicit AgentServer(int port);  // plain HTTP on `port` (0: the system's choice)
  ~AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  // HTTPS with a certificate for 127.0.0.1 issued by a test authority made for this process.
  static std::unique_ptr<AgentServer> with_tls();
  // The test authority's certificate (PEM), for a client that trusts it.
  static std::string test_ca_pem();

  // Routes match the method and the path exactly (the query is not part of the path).
  void on(const std::string& method, const std::string& path, Handler handler);
  void on(const std::string& method, const std::string& path, Reply reply);
  // Answers what no route matches (otherwise a 404).
  void otherwise(Handler handler);

  int port() const { return port_; }
  std::string url() const;  // scheme://127.0.0.1:port, no trailing "/"

  std::vector<RecordedRequest> requests() const;
  // Waits (bounded) until `count` clients have hung up on a stalled or delayed reply.
  bool wait_for_hang_ups(int count, std::chrono::milliseconds timeout) const;
  int hang_ups() const;

 private:
  AgentServer(bool tls, int port);
  void serve(const RecordedRequest& request, void* response);
  bool wait_watching(int client_port, std::chrono::milliseconds delay, bool forever,
                     int& connection);
  void note_hang_up();

  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler otherwise_;
  std::vector<RecordedRequest> requests_;
  int hang_ups_ = 0;
  bool stopping_ = false;
};

}  // namespace kelvo::testing
