#include "context/app_context.h"

#include "context/windows.h"

namespace kelvo::context {

AppContext build_app_context() {
  AppContext context;
  context.windows = window_definitions();
  return context;
}

}  // namespace kelvo::context
