// The page server of kelvo://app/ and the command bridge between the pages and the host.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>

#include "base/catch_all.h"
#include "base/log.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/gtk_host_state.h"
#include "platform/linux/page_server.h"
#include "platform/page_message.h"

namespace kelvo::platform::linux_impl {
namespace {

using State = GtkShellHost::State;

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<State*>(data);
  PageResponse page = serve_page(*state->config.pages, webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              state->config.security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // These headers replace the response's own: without Content-Type here a stylesheet arrives
  // typeless and, under nosniff, is dropped.
  soup_message_headers_set_content_type(headers, page.mime.c_str(), nullptr);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The value a page's postMessage promise resolves with; see the transport in bridge_script.h.
// Replies cross to the page as structured data that carries no ArrayBuffer, so bytes travel as
// Base64 text that the page turns back into an ArrayBuffer.
JSCValue* reply_value(JSCContext* context, const CommandResult& result) {
  std::string text;
  if (!result) {
    text = "e" + result.error();
  } else if (const auto* bytes = std::get_if<Bytes>(&*result)) {
    gchar* base64 = g_base64_encode(bytes->data(), bytes->size());
    text = std::string("b") + base64;
    g_free(base64);
  } else {
    // Appended rather than "j" + dump(): GCC 12 at -O2 warns falsely (-Wrestrict) on that form.
    text = "j";
    text += std::get<nlohmann::ordered_json>(*result).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  GBytes* data = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, data);
  g_bytes_unref(data);
  return value;
}

void answer_now(JSCValue* message, WebKitScriptMessageReply* reply, const CommandResult& result) {
  JSCValue* value = reply_value(jsc_value_get_context(message), result);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

bool valid_event_name(const nlohmann::json& name) {
  if (!name.is_string() || name.get_ref<const std::string&>().empty()) return false;
  return std::all_of(
      name.get_ref<const std::string&>().begin(), name.get_ref<const std::string&>().end(),
      [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; });
}

// The two commands of the event bridge, answered by the host itself.
std::optional<CommandResult> event_command(State& s, HostWindow& window, const std::string& name,
                                           const nlohmann::json& args) {
  if (name != "plugin:event|listen" && name != "plugin:event|unlisten") return std::nullopt;
  const nlohmann::json event = args.value("event", nlohmann::json());
  if (!valid_event_name(event)) return std::unexpected(std::string("invalid event name"));
  if (name == "plugin:event|listen") {
    const std::uint64_t id = s.next_listener++;
    window.listeners.emplace(event.get<std::string>(), id);
    return Reply(nlohmann::ordered_json(id));
  }
  const nlohmann::json id = args.value("eventId", nlohmann::json());
  if (!id.is_number_unsigned()) return std::unexpected(std::string("invalid listener id"));
  auto [first, last] = window.listeners.equal_range(event.get<std::string>());
  for (auto it = first; it != last; ++it)
    if (it->second == id.get<std::uint64_t>()) {
      window.listeners.erase(it);
      break;
    }
  return Reply(nlohmann::ordered_json(nullptr));
}

// Answers the page once, from any thread; a responder dropped unanswered answers with an error.
struct ReplyGuard {
  State* state;
  std::uint64_t id;
  std::atomic<bool> done{false};
  void send(CommandResult result) {
    if (done.exchange(true)) return;
    state->post([state = state, id = id, result = std::move(result)]() mutable {
      finish_reply(*state, id, std::move(result));
    });
  }
  ~ReplyGuard() { send(std::unexpected(std::string("the command ended without an answer"))); }
};

struct BridgeRef {
  State* state;
  std::string label;
};

// Answers a page message; `waiting` is set once the reply waits for the command.
void handle_message(BridgeRef* ref, WebKitUserContentManager* manager, JSCValue* message,
                    WebKitScriptMessageReply* reply, std::shared_ptr<ReplyGuard>& waiting) {
  State& s = *ref->state;
  HostWindow* window = s.find(ref->label);
  const char* uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  if (!window || window->content != manager || !uri || !is_own_page(uri)) {
    log::warn(log::kApp, "refused a page message from outside our pages");
    answer_now(message, reply, std::unexpected(std::string("refused: not a page of Kelvo")));
    return;
  }
  std::optional<PageMessage> read;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    read = read_page_message(text);
    g_free(text);
  }
  if (!read) {
    answer_now(message, reply, std::unexpected(std::string(kInvalidPageMessage)));
    return;
  }
  const std::string name = std::move(read->command);
  nlohmann::json args = std::move(read->args);
  if (auto answer = event_command(s, *window, name, args)) {
    answer_now(message, reply, *answer);
    return;
  }

  const std::uint64_t id = s.next_reply++;
  s.replies.emplace(
      id, PendingReply{
              {webkit_script_message_reply_ref(reply), {}},
              GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))))});
  auto guard = std::make_shared<ReplyGuard>(&s, id);
  waiting = guard;
  Responder respond = [guard](CommandResult result) { guard->send(std::move(result)); };
  const bool known = s.commands && s.commands(Invocation{name, std::move(args), window->label,
                                                         respond, std::move(read->repeated_keys)});
  if (!known) respond(std::unexpected(fmt::format("Command {} not found", name)));
}

// GTK calls this from C: nothing may leave it by an exception. A failure is logged and the page
// gets the one text for an unforeseen failure.
gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                    WebKitScriptMessageReply* reply, gpointer data) {
  std::shared_ptr<ReplyGuard> waiting;
  const bool handled = base::catch_all("page message", [&] {
    handle_message(static_cast<BridgeRef*>(data), manager, message, reply, waiting);
  });
  if (!handled) {
    const CommandResult failed = std::unexpected(std::string(base::kUnexpectedFailure));
    base::catch_all("page message answer", [&] {
      if (waiting)
        waiting->send(failed);
      else
        answer_now(message, reply, failed);
    });
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* ref = static_cast<BridgeRef*>(data);
  // A new document starts without listeners.
  if (HostWindow* window = ref->state->find(ref->label)) window->listeners.clear();
}

void free_ref(gpointer p, GClosure*) { delete static_cast<BridgeRef*>(p); }

}  // namespace

void init_web_context(State& s) {
  if (s.web_context) return;
  // The pages' storage lives with the application's data (0700), its cache with the caches.
  const std::string& id = s.config.identifier;
  gchar* app_data = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  g_mkdir_with_parents(app_data, 0700);
  gchar* data = g_build_filename(app_data, "webkit", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webkit", nullptr);
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(app_data);
  g_free(data);
  g_free(cache);
  s.web_context.reset(webkit_web_context_new_with_website_data_manager(storage));
  g_object_unref(storage);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context.get());
  const std::string scheme(kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(s.web_context.get(), scheme.c_str(), serve, &s, nullptr);
  refuse_downloads(s.web_context.get());
}

void attach_bridge(State& s, HostWindow& window) {
  const std::string script(kBridgeScript);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window.content, user_script);
  webkit_user_script_unref(user_script);

  const std::string channel(kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content,
                                                                         channel.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect_data(window.content, signal.c_str(), G_CALLBACK(on_message),
                        new BridgeRef{&s, window.label}, free_ref, G_CONNECT_DEFAULT);
  g_signal_connect_data(window.view, "load-changed", G_CALLBACK(on_load_changed),
                        new BridgeRef{&s, window.label}, free_ref, G_CONNECT_DEFAULT);
}

void deliver_event(State& s, const std::string& event, const std::string& json) {
  for (auto& [label, window] : s.windows) {
    if (window->listeners.find(event) == window->listeners.end()) continue;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(json.c_str()));
    const std::string call(kDispatchCall);
    webkit_web_view_call_async_javascript_function(window->view, call.c_str(), -1,
                                                   g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

void finish_reply(State& s, std::uint64_t id, CommandResult result) {
  auto it = s.replies.find(id);
  if (it == s.replies.end()) return;
  JSCValue* value = reply_value(it->second.context.get(), result);
  webkit_script_message_reply_return_value(it->second.reply.get(), value);
  g_object_unref(value);
  s.replies.erase(it);
}

}  // namespace kelvo::platform::linux_impl
