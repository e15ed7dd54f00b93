/*
 * Passes the name of each step reached to one process-wide callback, and does nothing while none
 * is set.
 */
#include "vault/steps.h"

#include <utility>

namespace vault {

namespace {

std::function<void(const char*)>& hook() {
    static std::function<void(const char*)> h;
    return h;
}

}  // namespace

void set_step_hook(std::function<void(const char* step)> h) { hook() = std::move(h); }

void step(const char* name) {
    if (hook()) hook()(name);
}

}  // namespace vault
