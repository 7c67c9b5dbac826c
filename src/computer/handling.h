#pragma once
// The handling of one received task: media tasks run at once; every other task passes the
// permission gate, asks the user (a system check may be approved automatically), runs on the
// blocking pool and is reported, with its activity record and events along the way.
#include <string>

#include "computer/computer.h"
#include "computer/task_outcome.h"
#include "server/records/account.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::computer {

void handle_task(app::App& app, const TaskPass& pass, const server::DeviceTask& task);

// Runs `job` on the runtime's blocking pool and waits for it; a job that throws or is dropped
// unrun gives the failure outcome "The task couldn't run: {}".
TaskOutcome run_blocking(app::App& app, std::function<TaskOutcome()> job);

}  // namespace kelvo::computer
