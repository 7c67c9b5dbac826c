#pragma once
// The environment this program was started with, kept as exec gave it, before anything in the
// program changes its own. Every process the program starts gets it. The program's own
// environment also carries what the program sets there for the web engine's processes, which
// inherit it from the web engine; no other process the program starts sees that.
namespace kelvo::base {

// The entries, each "NAME=value", ended by a null pointer, as exec takes them. The variables
// that announce this program's own start to the desktop (DESKTOP_STARTUP_ID,
// XDG_ACTIVATION_TOKEN) are left out: they were meant for this program alone, and a program it
// started would take its start for its own (GTK takes them out of the program's environment for
// that reason).
char* const* start_environment();

}  // namespace kelvo::base
