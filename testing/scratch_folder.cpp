#include "scratch_folder.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace fanbench::testsupport {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& purpose) {
    std::string pattern = (fs::temp_directory_path() / (purpose + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder like " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // A test may have taken the owner's rights away to provoke a failure: give them back
    // first, or the removal would stop at that entry. Links are not followed.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

}  // namespace fanbench::testsupport
