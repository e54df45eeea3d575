/*
 * Runs the platform's rewrite and turns any error code into a Failure naming the verb "write" and
 * the path as UTF-8 text.
 */
#include "userfile/user_file.h"

#include "userfile/user_file_platform.h"

namespace fanbench::userfile {

Outcome replaceContents(const std::filesystem::path& path, std::string_view bytes) {
    const std::error_code error = replaceContentsOrError(path, bytes);
    if (!error) return {};
    const std::u8string name = path.u8string();
    return Failure::fromCode("write", std::string(name.begin(), name.end()), error);
}

}  // namespace fanbench::userfile
