// Yes/no message boxes of the GTK shell host.
#include "base/catch_all.h"
#include "platform/linux/gtk_host_state.h"

namespace kelvo::platform::linux_impl {
namespace {

// The asker's callback, owned by its box: answered once, false when the box goes unanswered.
struct Question {
  std::function<void(bool)> answer;
  void give(bool yes) {
    if (!answer) return;
    auto once = std::move(answer);
    answer = nullptr;
    base::catch_all("yes/no answer", [&] { once(yes); });
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Question*>(data)->give(response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* question = static_cast<Question*>(data);
  question->give(false);
  delete question;
}

void show_question(const std::string& title, const std::string& text,
                   std::function<void(bool)> answer) {
  auto* question = new Question{std::move(answer)};
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_YES_NO, "%s", text.c_str());
  if (!box) {
    question->give(false);
    delete question;
    return;
  }
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), question);
  g_signal_connect(box, "response", G_CALLBACK(on_response), question);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  gtk_widget_show_all(box);
  if (GtkWidget* no = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_NO))
    gtk_widget_grab_focus(no);
  gtk_window_present(GTK_WINDOW(box));
}

}  // namespace

void GtkShellHost::ask_yes_no(std::string title, std::string text,
                              std::function<void(bool)> answer) {
  state_->post(
      [title = std::move(title), text = std::move(text), answer = std::move(answer)]() mutable {
        show_question(title, text, std::move(answer));
      });
}

}  // namespace kelvo::platform::linux_impl
