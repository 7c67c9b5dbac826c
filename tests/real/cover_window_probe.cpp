// A window over the whole screen, which covers every window below it: "--managed" is a normal
// window the window manager shows fullscreen and focuses (the user can Alt+Tab to it and away),
// "--no-focus" an override-redirect window that takes no focus (as an on-screen keyboard or a
// notification does). Prints "shown <window id>" once the X server shows it; on SIGTERM it
// takes the window away, prints "hidden" once the server has done so, and ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t ending = 0;

void on_term(int) { ending = 1; }

}  // namespace

int main(int argc, char** argv) {
  const bool managed = argc == 2 && std::strcmp(argv[1], "--managed") == 0;
  const bool no_focus = argc == 2 && std::strcmp(argv[1], "--no-focus") == 0;
  if (!managed && !no_focus) {
    std::fprintf(stderr, "usage: cover_window_probe --managed|--no-focus\n");
    return 2;
  }
  struct sigaction term {};
  term.sa_handler = on_term;  // no SA_RESTART: poll() below returns at once
  sigaction(SIGTERM, &term, nullptr);

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cover_window_probe: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.override_redirect = no_focus ? True : False;
  attributes.event_mask = StructureNotifyMask;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                    DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  XStoreName(display, window, "cover");
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = no_focus ? False : True;
  XSetWMHints(display, window, &hints);
  if (managed) {
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  }
  XMapRaised(display, window);

  bool shown = false;
  while (!ending) {
    while (!ending && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !shown) {
        shown = true;
        XSync(display, False);
        std::printf("shown 0x%lx\n", window);
        std::fflush(stdout);
      }
    }
    if (ending) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    (void)poll(&fd, 1, -1);
  }
  XUnmapWindow(display, window);
  XDestroyWindow(display, window);
  XSync(display, False);
  std::printf("hidden\n");
  std::fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
