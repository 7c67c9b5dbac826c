#pragma once
// Which parts of a bash command text are code, for the risk notes' bash forms.
#include <string>
#include <string_view>

namespace kelvo::computer {

// The command with every character that could begin or join a command (control operators,
// grouping, redirections, line breaks, backticks) replaced by "_" where it stands in quoted data
// ("a; sudo b" as an argument of echo), so that a pattern looking for a command there does not
// find one. What bash runs stays as it is: command substitutions inside double quotes, a quoted
// argument of a -c option (a shell's or su's command), and the text after a comment or a
// here-document, whose quotes bash does not read. Offsets and length do not change.
std::string blank_quoted_operators(std::string_view command);

}  // namespace kelvo::computer
