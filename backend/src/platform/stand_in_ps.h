#pragma once
#include "platform/process.h"

namespace platform {

// `ps -axo comm` as macOS prints it: the heading "COMM", then one executable path per
// process (from /proc/<pid>/exe), or the short name where the path cannot be read.
RunResult ps_command_paths();

}  // namespace platform
