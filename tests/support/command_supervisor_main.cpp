// The command supervisor for the tests, as the program itself serves as one.
#include <cstdio>

#include "computer/tools/supervisor.h"

int main(int argc, char** argv) {
  int status = 0;
  if (kelvo::computer::tools::run_as_supervisor(argc, argv, status)) return status;
  std::fprintf(stderr, "usage: %s --supervise-command COMMAND\n", argv[0]);
  return 2;
}
