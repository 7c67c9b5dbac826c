#pragma once
// Power and scheduling requests to the operating system. A refusal is one Warn line.

namespace kelvo::shell {

// Process-wide: a short timer slack so that timers fire when they are due.
void opt_out_process_throttling();
// For the calling thread (the voice thread): a short timer slack and a raised priority.
void opt_out_thread_throttling();

}  // namespace kelvo::shell
