#pragma once
#include "platform/process.h"

namespace platform {

// `ps -axo comm` as macOS prints it: the heading "COMM", then one executable path per
// process (from /proc/<pid>/exe), or its kernel name as a kernel_name_entry where there is
// no path to read (kernel threads, other users' processes); each as a name_field (text.h),
// so that a name holding a line feed stays on its own row and keeps its bytes.
RunResult ps_command_paths();

}  // namespace platform
