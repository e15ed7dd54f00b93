#pragma once
// For the programs that run the real window on another build of the page (the self-test,
// the view benchmark): the files of a folder that `vite build` wrote, compressed as the
// build's embedding tool does.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/brotli_encode.h"
#include "shell/embedded_files.h"

namespace shell::testing {

// The page in the folder named by the environment variable `variable`; without one, the
// page built in. Read once: the table lives as long as the program.
inline FileTable page_from_folder(const char* variable) {
    const char* folder = std::getenv(variable);
    if (!folder) return embedded_files();
    static std::vector<std::pair<std::string, std::string>> files;  // key, brotli
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back("/" + std::filesystem::relative(entry.path(), folder).generic_string(),
                           brotli_compress(bytes.str(), 5));
    }
    static std::vector<EmbeddedFile> table;
    for (const auto& [key, brotli] : files) table.push_back({key, brotli});
    return table;
}

}  // namespace shell::testing
