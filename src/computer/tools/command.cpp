#include "computer/tools/command.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "computer/tools/child_process.h"

namespace kelvo::computer::tools {
namespace {

using namespace std::chrono_literals;

std::string_view trim_end_space(std::string_view text) {
  const std::string_view trimmed = base::trim_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

}  // namespace

std::vector<std::string> bash_argv(std::string_view command) {
  return {"/bin/bash", "--noprofile", "--norc", "-c", "--", std::string(command)};
}

CommandArgs read_command_args(const nlohmann::json& args) {
  CommandArgs parsed;
  if (!args.is_object()) return parsed;
  if (const auto it = args.find("command"); it != args.end() && it->is_string()) {
    parsed.command = std::string(base::trim_space(it->get_ref<const std::string&>()));
  }
  if (const auto it = args.find("admin"); it != args.end() && it->is_boolean()) {
    parsed.admin = it->get<bool>();
  }
  if (const auto it = args.find("timeout_s"); it != args.end()) {
    std::optional<std::uint64_t> seconds;
    if (it->is_number_unsigned()) seconds = it->get<std::uint64_t>();
    if (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= 0) {
      seconds = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    if (seconds) parsed.timeout_s = static_cast<int>(std::clamp<std::uint64_t>(*seconds, 1, 300));
  }
  return parsed;
}

std::string join_output(std::string_view output, std::string_view errors) {
  const std::string_view out = trim_end_space(output);
  const std::string_view err = trim_end_space(errors);
  if (!out.empty() && !err.empty()) return fmt::format("{}\n[stderr]\n{}", out, err);
  return std::string(out.empty() ? err : out);
}

std::string truncate_output(std::string_view text, std::size_t dropped) {
  const std::size_t count = count_characters(text) + dropped;
  if (count <= kOutputCharacters) return std::string(text);
  std::size_t kept = 0, end = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == kOutputCharacters)
      break;
    ++end;
  }
  return fmt::format("{}\n[{} more characters cut]", text.substr(0, end),
                     count - kOutputCharacters);
}

TaskOutcome command_outcome(const CommandRun& run, int limit_s) {
  std::string joined = join_output(run.stdout_text, run.stderr_text);
  TaskOutcome outcome;
  outcome.exit_code = run.exit_code;
  if (run.timed_out) {
    if (!joined.empty()) joined += '\n';
    switch (run.limit_end) {
      case LimitEnd::stopped:
        joined += fmt::format("[Timed out after {}s; the command was stopped.]", limit_s);
        break;
      case LimitEnd::prompt_closed:
        joined += fmt::format("[Timed out after {}s waiting for administrator access.]", limit_s);
        break;
      case LimitEnd::left_running:
        joined += fmt::format("[Timed out after {}s; the command could not be stopped.]", limit_s);
        break;
    }
    outcome.output = truncate_output(joined, run.dropped_characters);
    outcome.error = fmt::format("Timed out after {}s.", limit_s);
    return outcome;
  }
  if (run.runner_ended) {
    if (!joined.empty()) joined += '\n';
    joined += run.left_running
                  ? "[The command runner ended unexpectedly; the command could not be stopped.]"
                  : "[The command runner ended unexpectedly; the command was stopped.]";
    outcome.output = truncate_output(joined, run.dropped_characters);
    outcome.exit_code.reset();
    outcome.error = "The command runner ended unexpectedly.";
    return outcome;
  }
  if (run.left_running && run.exit_code) {
    if (!joined.empty()) joined += '\n';
    joined += "[Something the command started could not be stopped.]";
    outcome.output = truncate_output(joined, run.dropped_characters);
    outcome.error =
        fmt::format("The command exited with code {}; something it started could not be stopped.",
                    *run.exit_code);
    return outcome;
  }
  outcome.output = truncate_output(joined, run.dropped_characters);
  if (run.exit_code == 0) {
    outcome.ok = true;
  } else {
    outcome.error = fmt::format("The command exited with code {}.",
                                run.exit_code ? std::to_string(*run.exit_code) : "unknown");
  }
  return outcome;
}

TaskOutcome run_command(const CommandArgs& args) {
  if (args.command.empty()) return outcome_error("No command was given.");
  if (args.admin) return run_elevated(args.command, args.timeout_s);
  return run_supervised(args.command, args.timeout_s, {});
}

}  // namespace kelvo::computer::tools
