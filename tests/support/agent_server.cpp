#include "support/agent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The server side of the connection from the client's port, found among our descriptors.
int find_connection(int local_port, int remote_port) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_family != AF_INET)
      continue;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) return fd;
  }
  return -1;
}

struct TlsFiles {
  fs::path cert;
  fs::path key;
  std::string ca_pem;
};

// A test authority and a certificate for 127.0.0.1 that it issued, made once per process.
const TlsFiles& tls_files() {
  static const TlsFiles files = [] {
    std::string dir_template = (fs::temp_directory_path() / "kelvo-tls-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) throw std::runtime_error("mkdtemp");
    const fs::path dir = dir_template;
    const std::string d = dir.string();
    const std::string script =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -subj '/CN=Kelvo Test Authority' -days 2 "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        ">/dev/null 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl failed");
    return TlsFiles{dir / "server.pem", dir / "server.key", read_file(dir / "ca.pem")};
  }();
  return files;
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
  r.body = req.body;
  r.client_port = req.remote_port;
  return r;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.chunks.push_back({std::move(body)});
  return r;
}

Reply Reply::text(std::string body, int status) {
  Reply r = json(std::move(body), status);
  r.content_type = "text/plain";
  return r;
}

Reply Reply::pieces(BodyMode mode, std::vector<std::string> pieces, std::string content_type) {
  Reply r;
  r.content_type = std::move(content_type);
  r.mode = mode;
  for (auto& piece : pieces) r.chunks.push_back({std::move(piece)});
  return r;
}

Reply Reply::streamed(std::vector<std::string> pieces, std::chrono::milliseconds delay) {
  Reply r = Reply::pieces(BodyMode::Chunked, std::move(pieces), "text/event-stream");
  for (Chunk& c : r.chunks) c.delay = delay;
  return r;
}

AgentServer::AgentServer() : AgentServer(false, 0) {}

AgentServer::AgentServer(int port) : AgentServer(false, port) {}

std::unique_ptr<AgentServer> AgentServer::with_tls() {
  return std::unique_ptr<AgentServer>(new AgentServer(true, 0));
}

std::string AgentServer::test_ca_pem() { return tls_files().ca_pem; }

AgentServer::AgentServer(bool tls, int port) : tls_(tls) {
  if (tls) {
    const TlsFiles& files = tls_files();
    server_ = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    serve(record(req), &res);
  };
  auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    RecordedRequest r = record(req);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            r.parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t n) {
        r.body.append(data, n);
        return true;
      });
    }
    serve(r, &res);
  };
  server_->Get(R"(.*)", plain);
  server_->Delete(R"(.*)", plain);
  server_->Post(R"(.*)", with_body);
  server_->Put(R"(.*)", with_body);
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                    : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("agent server: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the loop runs, so a server dropped at once would never end.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AgentServer::~AgentServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

void AgentServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_[{method, path}] = std::move(handler);
}

void AgentServer::otherwise(Handler handler) {
  std::lock_guard lock(mu_);
  otherwise_ = std::move(handler);
}

void AgentServer::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::string AgentServer::url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<RecordedRequest> AgentServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool AgentServer::wait_for_hang_ups(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return hang_ups_ >= count; });
}

int AgentServer::hang_ups() const {
  std::lock_guard lock(mu_);
  return hang_ups_;
}

void AgentServer::note_hang_up() {
  {
    std::lock_guard lock(mu_);
    ++hang_ups_;
  }
  changed_.notify_all();
}

// Waits `delay` (or, when `forever`, until the server stops) while watching the client's
// connection; false when the client hung up (counted) or the server stops.
bool AgentServer::wait_watching(int client_port, std::chrono::milliseconds delay, bool forever,
                                int& connection) {
  if (connection < 0) connection = find_connection(port_, client_port);
  // The request's socket is open until its reply ends: one that has no peer any more was reset
  // by a client that hung up before the reply was watched.
  if (connection < 0) {
    note_hang_up();
    return false;
  }
  const auto until = Clock::now() + delay;
  while (forever || Clock::now() < until) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return false;
    }
    pollfd p{connection, POLLRDHUP, 0};
    if (poll(&p, 1, 5) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      note_hang_up();
      return false;
    }
  }
  return true;
}

void AgentServer::serve(const RecordedRequest& request, void* raw_response) {
  auto& res = *static_cast<httplib::Response*>(raw_response);
  Handler handler;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    auto it = routes_.find({request.method, request.path});
    handler = it != routes_.end() ? it->second : otherwise_;
  }
  changed_.notify_all();
  auto reply = std::make_shared<const Reply>(
      handler ? handler(request) : Reply::json(R"({"detail":"Not Found"})", 404));

  res.status = reply->status;
  for (const auto& [name, value] : reply->headers) res.set_header(name, value);

  // Writes every chunk in one call of the provider; false drops the connection.
  auto write_all = [this, reply, client = request.client_port,
                    connection = -1](httplib::DataSink& sink) mutable {
    for (const Chunk& c : reply->chunks) {
      if (c.delay.count() > 0 && !wait_watching(client, c.delay, false, connection)) return false;
      for (std::size_t i = 0; i < c.times; ++i)
        if (!sink.write(c.bytes.data(), c.bytes.size())) {
          note_hang_up();
          return false;
        }
    }
    if (reply->stall) {
      wait_watching(client, {}, true, connection);
      return false;
    }
    return !reply->close_early;
  };

  std::size_t total = 0;
  for (const Chunk& c : reply->chunks) total += c.bytes.size() * c.times;
  if (reply->mode == BodyMode::CloseDelimited) res.set_header("Connection", "close");
  if (reply->mode == BodyMode::Length && total == 0 && !reply->stall) {
    res.set_content("", reply->content_type);
    return;
  }
  switch (reply->mode) {
    case BodyMode::Length:
      res.set_content_provider(
          reply->length.value_or(total), reply->content_type,
          [write_all](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
            if (offset > 0) return true;
            return write_all(sink);
          });
      break;
    case BodyMode::Chunked:
    case BodyMode::CloseDelimited: {
      // A close-delimited body ends where the connection is dropped.
      auto provider = [write_all, chunked = reply->mode == BodyMode::Chunked](
                          std::size_t, httplib::DataSink& sink) mutable {
        if (!write_all(sink) || !chunked) return false;
        sink.done();
        return true;
      };
      if (reply->mode == BodyMode::Chunked)
        res.set_chunked_content_provider(reply->content_type, provider);
      else
        res.set_content_provider(reply->content_type, provider);
      break;
    }
  }
}

}  // namespace kelvo::testing
