// The user's files on Windows: the same rules as on POSIX, with the system's own calls.
// A rewrite goes to a new file beside the target and replaces it only when complete
// (ReplaceFileW keeps the old file's attributes, security and creation time); a
// read-only file is left alone.

#include <windows.h>

#include <algorithm>
#include <string>

#include "userfile/user_file.h"
#include "userfile/user_file_platform.h"
#include "wintext/wide_text.h"

namespace fanbench::userfile {

namespace fs = std::filesystem;

namespace {

// Call right after the failing call, before another system call can change the last error.
std::error_code lastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// Closes the handle on scope exit; code that closes early must set h back to INVALID_HANDLE_VALUE
// so it is not closed twice.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The file a link (a symbolic link or a junction) leads to; the path itself otherwise.
fs::path finalTarget(const fs::path& path) {
    // weakly_canonical resolves every link in the path; on error the path is used as given.
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target;
}

}  // namespace

fs::path userConfigFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // An unset or empty APPDATA gives an empty path.
    if (appData == nullptr || appData[0] == L'\0') return {};
    return fs::path(appData) / L"fanbench";
}

fs::path pathFromUtf8(const std::string& utf8) {
    return fs::path(wintext::widen(utf8));
}

ReadResult readRegular(const fs::path& path, std::size_t limit) {
    ReadResult result;
    Handle file;
    // Sharing read and write lets a file that another program holds open still be read.
    file.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) {
        // Both not-found codes mean Missing, so a path through a missing folder is Missing too;
        // access denied or a sharing violation is Refused.
        const DWORD error = GetLastError();
        result.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                            ? ReadResult::Status::Missing
                            : ReadResult::Status::Refused;
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    // GetFileType turns away pipes and character devices, the attribute check turns away folders,
    // and an oversized file is refused before any read.
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file.h, &size) ||
        static_cast<unsigned long long>(size.QuadPart) > limit) {
        result.status = ReadResult::Status::Refused;
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    std::size_t done = 0;
    // Reads in chunks of at most 1 << 20 bytes so each count fits a DWORD; it stops at end of file
    // or on a failed read, and the bytes are cut to what arrived.
    while (done < result.bytes.size() &&
           ReadFile(file.h, result.bytes.data() + done,
                    static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - done, 1 << 20)),
                    &read, nullptr) &&
           read > 0)
        done += read;
    result.bytes.resize(done);
    result.status = ReadResult::Status::Read;
    return result;
}

std::error_code replaceContentsOrError(const fs::path& path, std::string_view bytes) {
    const fs::path target = finalTarget(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A folder or a read-only file is refused before any temporary file exists.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::make_error_code(std::errc::is_a_directory);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return std::make_error_code(std::errc::permission_denied);

    // A name of its own beside the target, created anew: nobody else's file is written.
    fs::path temporary;
    Handle file;
    // Tries names like target + ".~<pid>-0.tmp", then -1 and so on; CREATE_NEW fails on an
    // existing name, so the file opened is always a new one. Only ERROR_FILE_EXISTS moves on to
    // the next attempt, and after 100 taken names the result is file_exists.
    for (int attempt = 0; attempt < 100 && file.h == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target;
        temporary += L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(attempt) + L".tmp";
        // Share mode 0: no other handle can open the temporary file while it is being written.
        file.h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return lastError();
    }
    if (file.h == INVALID_HANDLE_VALUE) return std::make_error_code(std::errc::file_exists);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        // On a failed or empty write the handle is closed before DeleteFileW, since the file was
        // opened with no sharing.
        if (!WriteFile(file.h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            const std::error_code ec = lastError();
            CloseHandle(file.h);
            file.h = INVALID_HANDLE_VALUE;
            DeleteFileW(temporary.c_str());
            return ec;
        }
        done += written;
    }
    // Flushed before closing, so the bytes are on disk before the file takes the target's name.
    const bool flushed = FlushFileBuffers(file.h) != 0;
    CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    if (!flushed) {
        const std::error_code ec = lastError();
        DeleteFileW(temporary.c_str());
        return ec;
    }
    bool replaced = false;
    if (exists) {
        // REPLACEFILE_IGNORE_MERGE_ERRORS lets the replace go through when some metadata of the
        // old file cannot be merged.
        replaced = ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
        // Where the file system cannot (some network shares), a plain replace, and the
        // old attributes set again.
        if (!replaced && MoveFileExW(temporary.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // Sets back the attributes read at the start, since a plain move takes the new file's
            // own.
            SetFileAttributesW(target.c_str(), attributes);
            replaced = true;
        }
    } else {
        // Without MOVEFILE_REPLACE_EXISTING, a target that another writer created meanwhile makes
        // the move fail instead of being overwritten.
        replaced = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    }
    // On any failure the temporary file is removed and the target keeps its old bytes.
    if (!replaced) {
        const std::error_code ec = lastError();
        DeleteFileW(temporary.c_str());
        return ec;
    }
    return {};
}

}  // namespace fanbench::userfile
