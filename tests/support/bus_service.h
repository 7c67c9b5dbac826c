#pragma once
// The bus side of the stand-in services of the real-component tests.
#include <gio/gio.h>

namespace kelvo::testing {

// Serves one object with the interface of `interface_xml` on the bus of `bus_type` under the
// name `name`; prints `owned_line` once the name is owned, then runs until the name is lost.
// Returns the exit code for main (1 when there is no bus).
int serve_on_bus(GBusType bus_type, const char* name, const char* object_path,
                 const char* interface_xml, const GDBusInterfaceVTable& vtable,
                 const char* owned_line);

}  // namespace kelvo::testing
