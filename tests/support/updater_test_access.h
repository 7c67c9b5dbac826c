#pragma once
// Tests only: an updater that calls back at each step of an installation (where a test can
// stop the process).
#include <utility>

#include "shell/updates.h"

namespace kelvo::shell {

struct UpdaterTestAccess {
  static void at_step(Updater& updater, PackageStepHook hook) {
    updater.at_step_ = std::move(hook);
  }
};

}  // namespace kelvo::shell
