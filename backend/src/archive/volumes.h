#pragma once
// External volumes and the size-checked copy of a project onto one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace archive {

// The entries of the external-volumes folder except the system volume's two names.
std::vector<std::string> list_external_volumes();

// Copies the project folder into `destination_dir` and keeps the copy only when it holds
// what the source holds; the copy's path, or the error text.
platform::Result<std::string> archive_project(const std::string& source_path, const std::string& destination_dir);

}  // namespace archive
