#pragma once
// Which parts of a bash command text are code, for the risk notes' bash forms.
#include <string>
#include <string_view>

namespace kelvo::computer {

// The command as bash reads its code, for patterns that look for commands:
// - in quoted data ("a; sudo b" as an argument of echo) every character that could begin or
//   join a command (control operators, grouping, redirections, line breaks, backticks) is
//   replaced by "_", and so is an escaped one outside quotes ("\;");
// - a quoted text that bash runs as a command (the argument of the -c option of a shell, su,
//   runuser, flock or script; what eval, watch and ssh run) stays code, its opening and
//   closing quotes shown as ";", where a command begins and ends;
// - quotes around characters that each stand for themselves, and a backslash before such a
//   character, are left out, as bash leaves them out ("su''do" and "s\udo" are "sudo");
// - command substitutions inside double quotes, and the text after a comment or a
//   here-document, whose quotes bash does not read, stay as they are.
// Where this reading of the quotes may not be the shell's (a quote inside a quoted command or
// inside backticks, a quote left open), nothing is replaced: the whole text is searched.
// The result is never longer than the command.
std::string code_view(std::string_view command);

}  // namespace kelvo::computer
