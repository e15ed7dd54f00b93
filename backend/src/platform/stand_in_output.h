#pragma once
// What every stand-in answers with: a program that started, exited 0 and printed `text`.
#include <string>

#include "platform/process.h"

namespace platform {

inline RunResult stand_in_output(std::string text) {
    RunResult r;
    r.started = true;
    r.exit_code = 0;
    r.output = std::move(text);
    return r;
}

}  // namespace platform
