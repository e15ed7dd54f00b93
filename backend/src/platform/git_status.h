#pragma once
// Reading a repository's working-tree status in-process. The scan looks at folders that
// came from outside (a downloaded repository), so the answer must never start a program
// that the repository's configuration, attributes, included config files or hooks name:
// libgit2 runs no filter drivers, hooks or fsmonitor.
#include <filesystem>

namespace platform {

// True exactly when `git status --porcelain` run in `folder` would list something:
// changed, staged, deleted, conflicted or untracked files (ignored files do not count,
// untracked ones not when the repository sets status.showUntrackedFiles to "no"). A
// folder that cannot be opened as a repository with a working tree has no changes.
// Reads only: the index is never written.
bool has_uncommitted_changes(const std::filesystem::path& folder);

}  // namespace platform
