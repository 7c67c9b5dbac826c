#pragma once
// A bash command as bash reads it, for the risk notes: parsed with bash's grammar (tree-sitter)
// into the simple commands that will run, each word as it stands after quote removal and brace
// expansion, and the code that a command hands to a shell or another interpreter read as code
// again.
#include <string>
#include <string_view>

namespace kelvo::computer {

struct ShellReading {
  // The command written out again as it runs, for patterns that look for commands:
  // - each word as bash makes it ("r''m", "r\m" and "{r,}m" are "rm"; $'\x73udo' is "sudo"), its
  //   characters that could begin or join a command (control operators, grouping, redirections,
  //   line feeds, backticks) replaced by "_", so that quoted data ("a; sudo b" as an argument of
  //   echo) holds no command; comments and the text of here-documents left out;
  // - a variable that the command itself set to a written-out value, where it names a command;
  // - code that a command hands to a shell (sh -c, su -c, eval, trap, watch, ssh, xargs and find
  //   -exec running a shell, alias, a here-string or here-document into a shell) in place, read
  //   in turn, between ";" where it begins and ends;
  // - the names that a lookup only looks up (type sudo, command -v sudo) left out;
  // - a command that other words run (sudo, env, coproc, exec -a NAME, chroot DIR, find -exec,
  //   ...) also on a line of its own after the rest, from its name on;
  // - code handed to another interpreter (python -c, perl -e, node -e, awk's program, ...) on a
  //   line of its own after the rest, as written, and after it each of its quoted strings read as
  //   a command line.
  std::string text;
  // Something that only exists when the command runs decides what runs: a command's name that
  // is not a literal word ($(echo sudo), "$x", a file name pattern), or code handed to a shell or
  // an interpreter that is not written out (bash -c "$x", perl -e "$(cat p)").
  bool dynamic = false;
  // The grammar read all of the command and of the shell code within it (no syntax error, nesting
  // within bounds).
  bool understood = true;
};

ShellReading read_shell(std::string_view command);

}  // namespace kelvo::computer
