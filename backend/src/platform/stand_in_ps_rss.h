#pragma once
#include "platform/process.h"

namespace platform {

// `ps -axo pid,rss,comm` as macOS prints it: every process by id, its resident size in KiB
// (from /proc/<pid>/statm) and the command path it was started with (see process_command),
// where Linux ps prints the kernel's short name, cut to 15 bytes. Not started when /proc
// lists no process.
RunResult ps_resident_sizes();

}  // namespace platform
