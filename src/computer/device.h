#pragma once
// The wire side of the task loop: the lasting device key, the check-in body and task reports.
#include <optional>
#include <string>
#include <string_view>

#include "computer/task_outcome.h"
#include "server/api/api_client.h"
#include "server/api/endpoints.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::computer {

// The stored key when it is at least 32 bytes long; otherwise 32 bytes of the system's random
// generator as 64 lower-case hex digits, saved in the preferences (a failed save is logged and
// the key kept in memory). None only when the system generator itself fails.
std::optional<std::string> ensure_device_key(app::App& app);

// The operating system's long name from the text of an os-release file: PRETTY_NAME; without
// it NAME and VERSION_ID joined by a blank; without those, the empty text.
std::string os_version_from(std::string_view os_release);

// This computer as the check-in describes it: the preferences read afresh, the host name and
// the text of /etc/os-release (else /usr/lib/os-release).
server::DeviceCheckIn check_in_body(app::App& app, const std::string& device_key);

// Sends one report of a task. False when nothing further is to be done (the server accepted
// it, or answered 409); true when it failed otherwise, which is logged.
bool report_task(const server::ApiClient& client, const std::string& device_key,
                 std::string_view task_id, std::string_view status, const TaskOutcome* outcome,
                 std::optional<std::string> error);

}  // namespace kelvo::computer
