// Registers shortcuts with the portal service and reports on stdout: "pressed <text>" and
// "released <text>" as the desktop signals them, "changed talk: <note>" each time the service
// says the notes changed, and "note <id>: <text>" and "ask <id>: yes|no" (whether the desktop
// may be asked again) for each on SIGUSR2. Arguments: shortcut texts registered under the ids
// "talk", "meeting", ... in order; after a "--", the set that SIGUSR1 registers in their place
// (again on each SIGUSR1, which asks the desktop anew). The while a binding waits for the
// desktop's answer is the script's: "waiting" when one starts, and SIGHUP ends every wait.
// Ends on SIGTERM.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/portal_shortcuts.h"
#include "real/run_until_sigterm.h"

using namespace kelvo::platform;

namespace {

const char* const kIds[] = {"talk", "meeting", "third"};

struct Probe {
  std::vector<std::function<void()>> waits;
  linux_impl::PortalShortcuts shortcuts{[this](std::function<void()> elapsed) {
    waits.push_back(std::move(elapsed));
    std::printf("waiting\n");
    std::fflush(stdout);
  }};
  std::vector<std::string> first, second;

  void register_set(const std::vector<std::string>& texts) {
    (void)shortcuts.unregister_all();
    for (std::size_t i = 0; i < texts.size() && i < std::size(kIds); ++i) {
      auto parsed = parse_shortcut(texts[i]);
      auto registered = parsed ? shortcuts.register_shortcut(*parsed, {kIds[i], texts[i]})
                               : std::expected<void, std::string>(std::unexpected(parsed.error()));
      std::printf("%s %s%s%s\n", registered ? "registered" : "error", texts[i].c_str(),
                  registered ? "" : ": ", registered ? "" : registered.error().c_str());
    }
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Probe probe;
  bool after = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--")
      after = true;
    else
      (after ? probe.second : probe.first).push_back(argv[i]);
  }
  probe.shortcuts.set_handler([](const Shortcut& s, ShortcutState state) {
    std::printf("%s %s\n", state == ShortcutState::Pressed ? "pressed" : "released",
                shortcut_text(s).c_str());
    std::fflush(stdout);
  });
  probe.shortcuts.set_note_handler([&probe] {
    std::printf("changed talk: %s\n", probe.shortcuts.note("talk").c_str());
    std::fflush(stdout);
  });
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<Probe*>(p);
        self->register_set(self->second);
        return G_SOURCE_CONTINUE;
      },
      &probe);
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer p) -> gboolean {
        auto& shortcuts = static_cast<Probe*>(p)->shortcuts;
        for (const char* id : kIds)
          std::printf("note %s: %s\nask %s: %s\n", id, shortcuts.note(id).c_str(), id,
                      shortcuts.may_ask_again(id) ? "yes" : "no");
        std::fflush(stdout);
        return G_SOURCE_CONTINUE;
      },
      &probe);
  g_unix_signal_add(
      SIGHUP,
      [](gpointer p) -> gboolean {
        auto waits = std::move(static_cast<Probe*>(p)->waits);
        for (auto& elapsed : waits) elapsed();
        return G_SOURCE_CONTINUE;
      },
      &probe);
  // Registered once the signals have their handlers: the script signals after this output.
  probe.register_set(probe.first);
  kelvo::testing::run_until_sigterm();
  return 0;
}
