#pragma once
// Reading a repository's working-tree status in-process. The scan looks at folders that
// came from outside (a downloaded repository), so the answer must never start a program
// that the repository's configuration, attributes, included config files or hooks name:
// libgit2 runs no filter drivers, hooks or fsmonitor. Nor may the repository's content
// hold the scan or make it read elsewhere (see platform/git_guard.h): the check reads only
// regular files inside the folder, no configuration of the user's or the system's, and
// answers within a time limit.
#include <chrono>
#include <filesystem>

namespace platform {

// Long enough for a large repository on a cold disk; a slower one is judged as changed.
inline constexpr std::chrono::milliseconds kGitCheckLimit{10000};

// True when `git status --porcelain` run in `folder` would list something: changed,
// staged, deleted, conflicted or untracked files (ignored files do not count, untracked
// ones not when the repository sets status.showUntrackedFiles to "no"). A folder that
// cannot be opened as a repository with a working tree has no changes. On the safe side,
// also true for a repository that cannot be read safely (a named pipe or a device where a
// file is read, a Git folder, common folder, object store, worktree or configuration file
// outside the folder) and for one that takes longer than `limit` to read. Settings from
// the user's or the system's Git configuration are not applied.
// Reads only: the index is never written, and the access times of the files the check
// reads are put back.
bool has_uncommitted_changes(const std::filesystem::path& folder, std::chrono::milliseconds limit = kGitCheckLimit);

}  // namespace platform
