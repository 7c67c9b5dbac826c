// Every command the computer tests run goes through the program itself, in its supervisor mode.
#include "computer/tools/command.h"

namespace {

[[maybe_unused]] const bool supervisor_set =
    (kelvo::computer::tools::set_supervisor_program(KELVO_COMMAND_SUPERVISOR), true);

}  // namespace
