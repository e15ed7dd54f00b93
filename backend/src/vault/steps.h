#pragma once
// Named points between the steps of the vault's commands ("row written", "moved", "copied",
// "flushed", "source entry removed", "claimed", "placed", "dropped", ...), where tests stop
// or kill a command. The application sets no hook.
#include <functional>

namespace vault {

void set_step_hook(std::function<void(const char* step)> hook);
// Reports one step to the hook, when one is set.
void step(const char* name);

}  // namespace vault
