#pragma once
// What every stand-in answers with: a program that started, exited 0 and printed `text`
// (decoded as the runner decodes a child's output: paths and names may hold invalid UTF-8).
#include <string>

#include "platform/process.h"
#include "platform/text.h"

namespace platform {

inline RunResult stand_in_output(std::string text) {
    RunResult r;
    r.started = true;
    r.exit_code = 0;
    r.output = lossy_utf8(text);
    return r;
}

}  // namespace platform
