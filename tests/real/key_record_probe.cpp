// Prints every key event the X server processes, for every client ("press <keycode>" and
// "release <keycode>"), the server's own key repeats included: it watches through the RECORD
// extension, which sees the events before any grab decides where they go. Prints "recording"
// once it does. Ends when the server goes away or on SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstdio>

namespace {

void on_event(XPointer, XRecordInterceptData* data) {
  if (data->category == XRecordFromServer && data->data) {
    const auto* event = reinterpret_cast<const xEvent*>(data->data);
    const int type = event->u.u.type & 0x7f;
    if (type == KeyPress || type == KeyRelease) {
      std::printf("%s %d\n", type == KeyPress ? "press" : "release", event->u.u.detail);
      std::fflush(stdout);
    }
  }
  XRecordFreeData(data);
}

}  // namespace

int main() {
  // RECORD wants one connection to set the context up and another to deliver on.
  Display* control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  if (!control || !data) {
    std::fprintf(stderr, "key_record_probe: cannot open the display\n");
    return 1;
  }
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control, &major, &minor)) {
    std::fprintf(stderr, "key_record_probe: the X server has no RECORD extension\n");
    return 1;
  }
  XRecordRange* range = XRecordAllocRange();
  range->device_events.first = KeyPress;
  range->device_events.last = KeyRelease;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  XFree(range);
  if (!context) {
    std::fprintf(stderr, "key_record_probe: no RECORD context\n");
    return 1;
  }
  XSync(control, False);
  std::printf("recording\n");
  std::fflush(stdout);
  // Blocks, calling on_event for each event, until the context is disabled or the server ends.
  if (!XRecordEnableContext(data, context, on_event, nullptr)) return 1;
  return 0;
}
