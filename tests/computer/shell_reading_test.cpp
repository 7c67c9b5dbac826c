#include "computer/shell_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo::computer {
namespace {

struct ReadingCase {
  std::string command;
  std::string text;
  bool dynamic = false;
  bool understood = true;
};

TEST(ShellReading, WordsAsBashMakesThem) {
  const std::vector<ReadingCase> cases = {
      {"ls -la ~/x", "ls -la ~/x"},
      {"r''m -rf x", "rm -rf x"},
      {"r\\m -rf x", "rm -rf x"},
      {"\"s\"udo -i", "sudo -i"},
      {"$'\\x73\\165do' -i", "sudo -i"},
      {"$'\\u00e9t\\U0001F600'", "ét😀"},
      // The grammar takes this "{" for a group it cannot close, but the name is read as bash
      // reads it.
      {"{r,}m x", "rm m x", false, false},
      {"echo {a,b{c,d}}e", "echo ae bce bde"},
      {"echo '{a,b}'", "echo _a,b_"},
      {"su\\\ndo -i", "sudo -i"},
      {"echo 'su\\\ndo'", "echo su\\_do"},
      // Quoted data holds no command; comments and here-document texts are left out.
      {"echo \"a; sudo b\" 'c | d'", "echo a_ sudo b c _ d"},
      {"echo a\\; b", "echo a_ b"},
      {"ls # it's; sudo\nid", "ls \nid"},
      {"cat <<'E'\nsudo x\nE\nid", "cat <<'E'\n\n\nid"},
      {"cat <<E\n$(id) x\nE", "cat <<E\n\n$(id)\n"},
      // Variables that the command set to written-out values.
      {"S=sudo; $S -i", "S=sudo; sudo -i"},
      {"export C='a b'; $C", "export C=a b; a b"},
      {"S=x y=$(id) $S", "S=x y=$(id) $S", true},
      // Code handed to a shell, in place.
      {"bash -c 'id; ls'", "bash -c ;id; ls;"},
      // The command behind the words that run it also begins a line after the rest.
      {"sudo -u root sh -lc \"r''m x\"", "sudo -u root sh -lc ;rm x;\nsh -lc r''m x"},
      {"ssh -p 22 host ls '/a b'", "ssh -p 22 host ;ls /a b;"},
      {"eval 'a=1;' b", "eval ;a=1; b;"},
      {"find . -exec sh -c 'id' \\;", "find . -exec sh -c ;id; _\nsh -c id _"},
      {"bash <<< 'id'", "bash <<< id\nid"},
      // Names looked up only.
      {"command -v sudo", "command -v "},
      {"type -a su''do rm", "type -a  "},
      // Code of another interpreter, on lines of its own after the rest.
      {"python3 -c 'os.system(\"id\")'", "python3 -c os.system_\"id\"_\nos.system(\"id\")\nid"},
      {"perl -e'print `id`'", "perl -eprint _id_\nprint `id`\nid"},
      // Names and code that exist only when the command runs.
      {"$(echo sudo) -i", "$(echo sudo) -i", true},
      {"\"$x\"", "\"$x\"", true},
      {"/bin/su? x", "/bin/su? x", true},
      {"bash -c \"$x\"", "bash -c \"$x\"", true},
      {"bash \"$x\"", "bash \"$x\""},
      {"echo \"$x\" `id`", "echo \"$x\" `id`"},
      // What the grammar cannot read.
      {"echo 'a", "echo 'a", false, false},
      {"bash -c 'echo \"'", "bash -c ;echo \";", false, false},
  };
  for (const ReadingCase& c : cases) {
    const ShellReading reading = read_shell(c.command);
    EXPECT_EQ(reading.text, c.text) << c.command;
    EXPECT_EQ(reading.dynamic, c.dynamic) << c.command;
    EXPECT_EQ(reading.understood, c.understood) << c.command;
  }
}

// Deep nesting, long texts and code within code end in a reading, and count as not understood
// where they pass the reader's bounds.
TEST(ShellReading, BoundsOfNestingAndDepth) {
  std::string nested = "id";
  for (int i = 0; i < 40; ++i) nested = "eval " + nested;
  EXPECT_FALSE(read_shell(nested).understood);
  EXPECT_TRUE(read_shell("eval eval eval id").understood);
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "$(";
  EXPECT_FALSE(read_shell(deep).understood);
  std::string subshells(20000, '(');
  EXPECT_FALSE(read_shell(subshells).understood);
  // A long command is read a piece at a time, at line feeds; a piece without one is cut.
  std::string lines;
  while (lines.size() < 40 * 1024) lines += "echo 'a; b' \"$x\" c\\ d; r''m x\n";
  const ShellReading reading = read_shell(lines);
  EXPECT_TRUE(reading.understood);
  EXPECT_FALSE(reading.dynamic);
  EXPECT_EQ(reading.text.substr(0, 29), "echo a_ b \"$x\" c d; rm x\necho");
  std::string line = lines;
  std::ranges::replace(line, '\n', ' ');
  EXPECT_FALSE(read_shell(line).understood);
  // Longer than any command that bash can be given.
  while (lines.size() <= 128 * 1024) lines += "ls\n";
  EXPECT_FALSE(read_shell(lines).understood);
}

}  // namespace
}  // namespace kelvo::computer
