#pragma once
// The platform's half of user_file.h's rewrite: the system's error, or none.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace fanbench::userfile {

std::error_code replaceContentsOrError(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fanbench::userfile
