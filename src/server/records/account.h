#pragma once
// The records of news announcements, meetings, devices and their tasks, sign-in, the desktop
// configuration and the reply languages.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/records/record_io.h"

namespace kelvo::server {

struct Announcement {
  std::string text;
  std::optional<std::string> conversation_id;
  bool operator==(const Announcement&) const = default;

  static constexpr std::string_view kName = "Announcement";
  static constexpr auto fields() {
    return std::tuple(
        field("text", &Announcement::text, FieldKind::Required),
        field("conversation_id", &Announcement::conversation_id, FieldKind::Optional));
  }
};

// A meeting recording the server started.
struct Started {
  std::string id;
  std::string title;
  bool operator==(const Started&) const = default;

  static constexpr std::string_view kName = "Started";
  static constexpr auto fields() {
    return std::tuple(field("id", &Started::id, FieldKind::Required),
                      field("title", &Started::title, FieldKind::Required));
  }
};

// The server's view of this computer as a device.
struct DeviceInfo {
  std::string id;
  std::string name;
  std::string platform;
  bool computer_access = false;
  bool data_access = false;
  bool online = false;
  bool operator==(const DeviceInfo&) const = default;

  static constexpr std::string_view kName = "DeviceInfo";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("id", &DeviceInfo::id, K::Required),
                      field("name", &DeviceInfo::name, K::Defaulted),
                      field("platform", &DeviceInfo::platform, K::Defaulted),
                      field("computer_access", &DeviceInfo::computer_access, K::Defaulted),
                      field("data_access", &DeviceInfo::data_access, K::Defaulted),
                      field("online", &DeviceInfo::online, K::Defaulted));
  }
};

// A task the agent asks this computer to run.
struct DeviceTask {
  std::string id;
  std::string kind;
  nlohmann::json args;  // the tool's arguments; null when absent
  std::string reason;
  double created_at = 0;
  bool operator==(const DeviceTask&) const = default;

  static constexpr std::string_view kName = "DeviceTask";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("id", &DeviceTask::id, K::Required),
                      field("kind", &DeviceTask::kind, K::Required),
                      field("args", &DeviceTask::args, K::Defaulted),
                      field("reason", &DeviceTask::reason, K::Defaulted),
                      field("created_at", &DeviceTask::created_at, K::Defaulted));
  }
};

struct TasksReply {
  std::vector<DeviceTask> tasks;
  bool operator==(const TasksReply&) const = default;

  static constexpr std::string_view kName = "TasksReply";
  static constexpr auto fields() {
    return std::tuple(field("tasks", &TasksReply::tasks, FieldKind::Defaulted));
  }
};

struct TokenReply {
  std::string token;
  bool operator==(const TokenReply&) const = default;

  static constexpr std::string_view kName = "TokenReply";
  static constexpr auto fields() {
    return std::tuple(field("token", &TokenReply::token, FieldKind::Required));
  }
};

// The assistant's and the user's names as the server knows them.
struct DesktopConfig {
  std::optional<std::string> agent_name;
  std::optional<std::string> user_name;
  bool operator==(const DesktopConfig&) const = default;

  static constexpr std::string_view kName = "DesktopConfig";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("agent_name", &DesktopConfig::agent_name, K::Optional, kSequenceTail),
                      field("user_name", &DesktopConfig::user_name, K::Optional, kSequenceTail));
  }
};

// The languages the assistant replies in.
struct Languages {
  std::vector<std::string> languages;  // chosen
  std::vector<std::string> options;    // that can be chosen
  std::uint64_t max = 0;               // most that may be chosen
  bool operator==(const Languages&) const = default;

  static constexpr std::string_view kName = "Languages";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("languages", &Languages::languages, K::Required),
                      field("options", &Languages::options, K::Required),
                      field("max", &Languages::max, K::Required));
  }
};

}  // namespace kelvo::server
