#include "platform/linux/libnotify_notifications.h"

#include <libnotify/notify.h>

#include <memory>
#include <optional>

namespace kelvo::platform::linux_impl {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Whether the notification service reads the body as markup; none when it can't be asked.
std::optional<bool> server_reads_markup() {
  GList* caps = notify_get_server_caps();
  if (!caps) return std::nullopt;
  bool markup = false;
  for (GList* c = caps; c; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

LibnotifyNotifications::LibnotifyNotifications(std::string app_name)
    : app_name_(std::move(app_name)) {}

LibnotifyNotifications::~LibnotifyNotifications() {
  std::lock_guard lock(mu_);
  if (ready_) notify_uninit();
}

std::expected<void, std::string> LibnotifyNotifications::show(std::string_view title,
                                                              std::string_view body) {
  bool markup = false;
  {
    std::lock_guard lock(mu_);
    if (!ready_) {
      if (!notify_init(app_name_.c_str()))
        return std::unexpected(std::string("the notification service is not available"));
      ready_ = true;
    }
    // Asked until the service answers; meanwhile the body is escaped, the safe side.
    if (!body_markup_) body_markup_ = server_reads_markup();
    markup = body_markup_.value_or(true);
  }
  // The summary is always plain text; the body is markup where the service says so, and the
  // server's texts must not become links or pictures there.
  const std::string title_text(title);
  std::string body_text(body);
  if (markup) {
    std::unique_ptr<gchar, GFree> escaped(
        g_markup_escape_text(body_text.data(), static_cast<gssize>(body_text.size())));
    body_text = escaped.get();
  }
  std::unique_ptr<NotifyNotification, GObjectUnref> note(
      notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr));
  if (!note) return std::unexpected(std::string("couldn't create the notification"));
  GError* raw = nullptr;
  if (!notify_notification_show(note.get(), &raw)) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    return std::unexpected(std::string(error ? error->message : "the notification was not shown"));
  }
  return {};
}

}  // namespace kelvo::platform::linux_impl
