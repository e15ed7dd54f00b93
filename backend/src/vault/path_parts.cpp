#include "vault/path_parts.h"

#include <vector>

#include "platform/files.h"

namespace vault {

PathParts split_last(const std::string& path) {
    // Components with empty and "." pieces dropped (a leading "." stays: "./a" is relative).
    std::vector<std::pair<std::size_t, std::size_t>> parts;  // offset, length
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        std::size_t len = i - start;
        if (len == 0) continue;
        if (len == 1 && path[start] == '.' && !parts.empty()) continue;
        if (len == 1 && path[start] == '.' && start != 0) continue;
        parts.emplace_back(start, len);
    }
    PathParts out;
    if (parts.empty()) {
        out.parent = "";
        return out;
    }
    auto [start, len] = parts.back();
    std::string last = path.substr(start, len);
    if (last == "." || last == "..") {
        out.parent = "";
        return out;
    }
    out.name = last;
    std::string parent = path.substr(0, start);
    // Drop the separators (and "." pieces) between the parent and the last component.
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    out.parent = parent;
    return out;
}

std::string last_component(const std::string& path) { return std::string(platform::last_component(path)); }

std::string join(const std::string& dir, const std::string& name) { return platform::join_path(dir, name); }

}  // namespace vault
