#pragma once
// Path pieces as the vault and the archive name them: the last component ignores trailing
// separators and "." components, and there is none for the root or a path ending in "..".
#include <optional>
#include <string>

namespace vault {

struct PathParts {
    std::string parent;  // everything before the last component ("" when none)
    std::optional<std::string> name;  // absent for "/", "", "." and a path ending in ".."
};

PathParts split_last(const std::string& path);

// The last component, or "" when the path has none.
std::string last_component(const std::string& path);

// `dir` joined with `name` by one separator; an empty name leaves a trailing separator.
std::string join(const std::string& dir, const std::string& name);

}  // namespace vault
