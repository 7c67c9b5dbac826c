#pragma once
// Power and scheduling requests to the operating system. A refusal is one Warn line.
namespace kelvo::platform {
class PriorityBroker;
}

namespace kelvo::app {

// A short timer slack, so that timers fire when they are due. The kernel keeps the slack per
// thread and a new thread starts with its creator's, so the process entry sets it before any
// thread exists; every later thread of the process then has it.
void set_process_timer_slack();
// Set-up's step: the Warn line when the process entry's request was refused. Where the entry
// made none (tests), it sets the slack now, for the calling thread and the threads it starts.
void opt_out_process_throttling();

// Who raises the voice thread's priority when the process may not raise it itself. Set once by
// the process entry, before the voice thread starts; none by default.
void use_priority_broker(platform::PriorityBroker* broker);
// For the calling thread (the voice thread): a short timer slack and a raised priority, asked
// of the broker when the system refuses the process.
void opt_out_thread_throttling();

}  // namespace kelvo::app
