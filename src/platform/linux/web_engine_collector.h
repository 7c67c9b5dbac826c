#pragma once
// How many threads the web processes' JavaScript garbage collector marks with. The engine
// starts a marker for every core of the machine, whatever cores the program may run on; a
// collection (the engine runs one whenever the system's memory monitor reports pressure, also
// in a program whose windows are all hidden) wakes each marker many times, and markers that
// outnumber the cores the program may use take turns on them. The pages' heaps are a few tens
// of MiB, which two markers mark as soon as eight.

namespace kelvo::platform::linux_impl {

// The cores this process may run on (its affinity), at least 1.
int usable_cores();

// Has the web processes (which inherit this environment) mark with `kCollectorMarkers`
// threads, or with one for each of `cores` where they are fewer. A choice already in the
// environment stands. Call it before the first web view.
void few_collector_markers(int cores = usable_cores());

// The markers, and the engine's variable that sets them.
inline constexpr int kCollectorMarkers = 2;
inline constexpr const char* kCollectorMarkersVariable = "JSC_numberOfGCMarkers";

}  // namespace kelvo::platform::linux_impl
