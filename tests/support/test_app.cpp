#include "support/test_app.h"

#include "platform/linux/pulse_audio_host.h"
#include "shell/commands/dispatcher.h"
#include "shell/setup.h"
#include "support/log_capture.h"

namespace kelvo::testing {

TestApp::TestApp(TestAppOptions options)
    : folders(options.data_folder ? std::optional(dir / "data") : std::nullopt,
              options.log_folder ? std::optional(dir / "logs") : std::nullopt),
      runtime(threads->starter()),
      context(context::build_app_context()),
      app(app::Services{host, credentials, folders, browser, tray, shortcuts, autostart,
                        notifications, options.audio_output, nullptr, nullptr,
                        options.audio_host
                            ? options.audio_host
                            : std::make_shared<platform::linux_impl::PulseAudioHost>()},
          runtime, std::move(options.args)) {
  LogCapture::instance();  // before set-up, so that tests see the records
  if (!context.default_window_icon)
    context.default_window_icon = platform::Image{1, 1, {0, 0, 0, 255}};
  app.context = &context;
  shell::connect_shell(app);
}

TestApp::~TestApp() {
  if (app.computer) computer::stop_computer_loop(*app.computer);
  // The voice thread and the meeting recorders give the runtime work that uses the app: they
  // end first.
  if (app.voice) app::end_voice(*app.voice);
  if (app.meetings) app.meetings->recorders.end();
  threads->release();  // held work runs now, so that the runtime can settle
  runtime.shutdown();
}

std::optional<std::string> TestApp::setup() {
  host.set_command_handler([this](platform::Invocation inv) {
    return shell::commands::invoke_handler(app, std::move(inv));
  });
  host.set_window_event_handler([this](std::string_view label, platform::WindowEvent e) {
    return shell::on_window_event(app, label, e);
  });
  host.set_second_instance_handler([this](auto, auto) { shell::on_second_instance(app); });
  host.run_event_loop([this] { return shell::setup_app(app); });
  return host.setup_error();
}

}  // namespace kelvo::testing
