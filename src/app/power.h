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

// For the calling thread (the voice thread): a short timer slack and a raised priority, asked
// of `broker` (Services::priority_broker; none: nobody) when the system refuses the process.
void opt_out_thread_throttling(platform::PriorityBroker* broker);

}  // namespace kelvo::app
