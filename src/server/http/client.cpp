#include "server/http/client.h"

#include <exception>
#include <memory>

#include <curl/curl.h>

#include "base/utf8.h"
#include "server/http/roots.h"
#include "server/http/system_proxy.h"

namespace kelvo::server::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// libcurl's one set-up for the process; false when it failed, which fails every request.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// The request that needed a handle libcurl could not make fails with this.
Error no_client() { return {Error::Kind::Failed, "the HTTP client could not be created"}; }

// What one exchange collects while libcurl drives it.
struct Transfer {
  CURL* easy = nullptr;
  const ChunkSink* sink = nullptr;
  const HeadSink* head = nullptr;
  std::size_t cap = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool sink_stopped = false;
  // What a sink threw: it ends the transfer and is thrown again once libcurl is left, so that
  // it never unwinds through libcurl's frames.
  std::exception_ptr thrown;
  Response response;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  // A failure's body is only wanted for its text: kept, never streamed, under a small cap. One
  // that goes over is dropped and the answer ends there: its status alone tells the failure.
  const bool failure = status >= 300;
  const std::size_t cap = failure ? kMaxErrorBody : t.cap;
  if (n > cap - t.received) {
    if (!failure) t.too_large = true;
    return 0;
  }
  t.received += n;
  if (failure || t.sink == nullptr) {
    t.response.body.append(data, n);
    return n;
  }
  try {
    if (!(*t.sink)(std::string_view(data, n))) {
      t.sink_stopped = true;
      return 0;
    }
  } catch (...) {
    t.thrown = std::current_exception();
    return 0;
  }
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();  // a new answer (after an interim one or a redirect)
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {  // the end of a head
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.head != nullptr) {
      t.response.status = status;
      try {
        (*t.head)(t.response);
      } catch (...) {
        t.thrown = std::current_exception();
        return 0;
      }
    }
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  t.response.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(base::trim_space(line.substr(colon + 1))));
  return line.size();
}

Error curl_error(CURLcode code, const char* detail) {
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return {Error::Kind::TimedOut, std::move(text)};
  if (code == CURLE_PARTIAL_FILE) return {Error::Kind::BrokenOff, std::move(text)};
  return {Error::Kind::Failed, std::move(text)};
}

}  // namespace

Client::Client(Trust trust, std::string user_agent)
    : trust_(trust), user_agent_(std::move(user_agent)) {
  (void)curl_ready();
}

Client::Client(std::string extra_roots_pem, std::string user_agent)
    : trust_(Trust::BuiltIn),
      roots_pem_(std::move(extra_roots_pem)),
      user_agent_(std::move(user_agent)) {
  (void)curl_ready();
}

std::expected<Response, Error> Client::send(const Request& request,
                                            const CancelToken* cancel) const {
  return exchange(request, nullptr, nullptr, cancel);
}

std::expected<Response, Error> Client::stream(const Request& request, const ChunkSink& sink,
                                              const CancelToken* cancel) const {
  return exchange(request, nullptr, &sink, cancel);
}

std::expected<Response, Error> Client::stream(const Request& request, const HeadSink& head,
                                              const ChunkSink& sink,
                                              const CancelToken* cancel) const {
  return exchange(request, &head, &sink, cancel);
}

std::expected<Response, Error> Client::exchange(const Request& request, const HeadSink* head,
                                                const ChunkSink* sink,
                                                const CancelToken* cancel) const {
  if (cancel != nullptr && cancel->stopped())
    return std::unexpected(Error{Error::Kind::Cancelled, "cancelled"});

  if (!curl_ready() || no_handles_) return std::unexpected(no_client());
  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(no_client());
  CURL* e = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.easy = e;
  transfer.sink = sink;
  transfer.head = head;
  transfer.cap = request.max_body;

  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  if (request.max_redirects > 0) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, request.max_redirects);
  }
  if (!user_agent_.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent_.c_str());

  // Trust.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob roots{};
  if (trust_ == Trust::BuiltIn) {
    const auto built_in = built_in_roots();
    const std::string_view pem =
        roots_pem_.empty()
            ? std::string_view(reinterpret_cast<const char*>(built_in.data()), built_in.size())
            : std::string_view(roots_pem_);
    roots = {const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots);
  }

  // Proxy: libcurl reads the environment itself; otherwise the desktop's setting.
  const SystemProxy proxy = system_proxy_for(request.url);
  if (proxy.choice == ProxyChoice::Proxy)
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.url.c_str());
  else if (proxy.choice == ProxyChoice::Direct)
    curl_easy_setopt(e, CURLOPT_PROXY, "");

  // Headers: never an Expect: 100-continue wait.
  curl_slist* raw_headers = curl_slist_append(nullptr, "Expect:");
  if (raw_headers == nullptr) return std::unexpected(no_client());
  List headers(raw_headers);
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* longer = curl_slist_append(raw_headers, line.c_str());
    if (longer == nullptr) return std::unexpected(no_client());  // `headers` frees the list
    raw_headers = longer;
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, raw_headers);

  // Method and body.
  Mime form;
  if (!request.form.empty()) {
    form.reset(curl_mime_init(e));
    for (const FormPart& part : request.form) {
      curl_mimepart* p = curl_mime_addpart(form.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.filename) curl_mime_filename(p, part.filename->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, form.get());
  } else if (request.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);

  // Drive the exchange in slices; a cancel wakes the wait at once.
  CURLM* m = multi.get();
  curl_multi_add_handle(m, e);
  std::optional<std::size_t> waker;
  if (cancel != nullptr) waker = cancel->add_waker([m] { curl_multi_wakeup(m); });
  bool cancelled = false;
  int running = 1;
  // libcurl ends a wait early for its own time-outs, so without a condition to poll the wait
  // can be long: an idle long poll then wakes no one.
  const int wait_ms =
      cancel != nullptr && cancel->polled() ? static_cast<int>(kSlice.count()) : 60'000;
  while (true) {
    if (curl_multi_perform(m, &running) != CURLM_OK) break;
    if (running == 0) break;
    if (cancel != nullptr && cancel->stopped()) {
      cancelled = true;
      break;
    }
    curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
    if (cancel != nullptr && cancel->stopped()) {
      cancelled = true;
      break;
    }
  }
  if (waker) cancel->remove_waker(*waker);

  CURLcode code = CURLE_OK;
  if (!cancelled) {
    int left = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        done = true;
      }
    }
    if (!done) code = CURLE_RECV_ERROR;
  }
  curl_multi_remove_handle(m, e);
  if (transfer.thrown) std::rethrow_exception(transfer.thrown);

  if (cancelled) return std::unexpected(Error{Error::Kind::Cancelled, "cancelled"});
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (transfer.too_large)
    return std::unexpected(
        Error{Error::Kind::TooLarge, "the body is larger than allowed", transfer.response.status});
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.sink_stopped)) {
    // A failed answer whose body breaks off, or is too long to keep, still tells its status,
    // with no text.
    if (transfer.response.status >= 300) {
      transfer.response.body.clear();
      return std::move(transfer.response);
    }
    return std::unexpected(curl_error(code, error_text));
  }
  return std::move(transfer.response);
}

}  // namespace kelvo::server::http
