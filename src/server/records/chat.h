#pragma once
// The records of chat replies, approvals, attachments and voice turns.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/records/record_io.h"

namespace kelvo::server {

// An action that waits for the user's approval.
struct PendingAction {
  std::string action_id;
  std::string tool_name;
  std::string summary;
  std::string title;
  std::vector<std::vector<std::string>> lines;  // rows of texts: term, description
  std::string details;
  bool operator==(const PendingAction&) const = default;

  static constexpr std::string_view kName = "PendingAction";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("action_id", &PendingAction::action_id, K::Required),
                      field("tool_name", &PendingAction::tool_name, K::Required),
                      field("summary", &PendingAction::summary, K::Defaulted),
                      field("title", &PendingAction::title, K::Defaulted),
                      field("lines", &PendingAction::lines, K::Defaulted),
                      field("details", &PendingAction::details, K::Defaulted));
  }
};

// One item the agent saved to the user's knowledge.
struct Saved {
  nlohmann::json id;  // as received; null when absent
  std::string title;
  bool operator==(const Saved&) const = default;

  static constexpr std::string_view kName = "Saved";
  static constexpr auto fields() {
    return std::tuple(field("id", &Saved::id, FieldKind::Defaulted),
                      field("title", &Saved::title, FieldKind::Required));
  }
};

// The agent's answer to a chat message or a regeneration.
struct ChatReply {
  std::string reply;
  std::optional<std::string> conversation_id;
  std::optional<PendingAction> pending_action;
  std::optional<std::vector<Saved>> saved;
  bool operator==(const ChatReply&) const = default;

  static constexpr std::string_view kName = "ChatReply";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(
        field("reply", &ChatReply::reply, K::Required),
        field("conversation_id", &ChatReply::conversation_id, K::Optional),
        field("pending_action", &ChatReply::pending_action, K::Optional),
        field("saved", &ChatReply::saved, K::Optional, kSequenceTail | kOmitWhenNone));
  }
};

// The server's answer to an approval.
struct ConfirmReply {
  bool executed = false;
  std::string result;
  std::optional<PendingAction> pending_action;
  bool operator==(const ConfirmReply&) const = default;

  static constexpr std::string_view kName = "ConfirmReply";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(
        field("executed", &ConfirmReply::executed, K::Required),
        field("result", &ConfirmReply::result, K::Required),
        field("pending_action", &ConfirmReply::pending_action, K::Optional, kSequenceTail));
  }
};

// A file attached to a chat message; its bytes in standard Base64.
struct Attachment {
  std::string name;
  std::string mime;
  std::string data_b64;
  bool operator==(const Attachment&) const = default;

  static constexpr std::string_view kName = "Attachment";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("name", &Attachment::name, K::Required),
                      field("mime", &Attachment::mime, K::Required),
                      field("data_b64", &Attachment::data_b64, K::Required));
  }
};

// The server's answer to one spoken utterance.
struct VoiceTurn {
  std::string transcript;
  std::string reply;
  std::optional<std::string> conversation_id;
  std::optional<std::string> audio_b64;
  std::optional<PendingAction> pending_action;
  bool end_conversation = false;
  bool sleep = false;
  bool operator==(const VoiceTurn&) const = default;

  static constexpr std::string_view kName = "VoiceTurn";
  static constexpr auto fields() {
    using K = FieldKind;
    return std::tuple(field("transcript", &VoiceTurn::transcript, K::Required),
                      field("reply", &VoiceTurn::reply, K::Required),
                      field("conversation_id", &VoiceTurn::conversation_id, K::Optional),
                      field("audio_b64", &VoiceTurn::audio_b64, K::Optional),
                      field("pending_action", &VoiceTurn::pending_action, K::Optional),
                      field("end_conversation", &VoiceTurn::end_conversation, K::Defaulted),
                      field("sleep", &VoiceTurn::sleep, K::Defaulted));
  }
};

}  // namespace kelvo::server
