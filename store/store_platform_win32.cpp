#include <windows.h>

#include <cstdlib>

#include "store/store_platform.h"
#include "wintext/wide_text.h"

namespace fanbench::store::platform {

namespace {
std::string utf8(const wchar_t* wide) {
    return wintext::narrow(wide);
}
}  // namespace

std::tm localTime(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

std::tm utcTime(std::time_t t) {
    std::tm tm{};
    ::gmtime_s(&tm, &t);
    return tm;
}

std::optional<std::string> dataFolder() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') return std::nullopt;
    return utf8(local) + "\\fanbench";
}

const char* const kDataFolderUnset = "LOCALAPPDATA is not set";

std::string pathIn(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? utf8(name) : "";
}

std::string linkTarget(const std::string&) {
    return {};  // COM n is the system's own port
}

namespace {

Failure lastError(const char* action, const std::string& target) {
    return Failure::fromCode(
        action, target,
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

// The hold is the handle itself: it shares neither reading nor writing, so a second
// opening fails while the writer runs, and Windows closes it when the process ends.
class WindowsHeldFile : public HeldFile {
  public:
    WindowsHeldFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~WindowsHeldFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    Outcome append(const std::string& bytes) override {
        LARGE_INTEGER end{};
        if (!::SetFilePointerEx(handle_, end, nullptr, FILE_END))
            return lastError("write to", path_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD wrote = 0;
            if (!::WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                             &wrote, nullptr) ||
                wrote == 0)
                return lastError("write to", path_);
            done += wrote;
        }
        return {};
    }
    Outcome sync() override {
        return ::FlushFileBuffers(handle_) ? Outcome{} : lastError("write to", path_);
    }
    Result<std::string> readAll() override {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN))
            return lastError("read", path_);
        std::string all;
        char chunk[65536];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(handle_, chunk, sizeof chunk, &got, nullptr))
                return lastError("read", path_);
            if (got == 0) return all;
            all.append(chunk, got);
        }
    }
    Outcome remove() override {
        FILE_DISPOSITION_INFO gone{TRUE};
        if (!::SetFileInformationByHandle(handle_, FileDispositionInfo, &gone, sizeof gone))
            return lastError("remove", path_);
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return {};
    }
    const std::string& path() const override { return path_; }

  private:
    HANDLE handle_;
    std::string path_;
};

HANDLE openHeld(const std::string& path, DWORD disposition) {
    return ::CreateFileW(wintext::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

Result<std::unique_ptr<HeldFile>> HeldFile::create(const std::string& path,
                                                   const std::string& first) {
    // CREATE_NEW never opens an existing file; the handle holds it from the start.
    const HANDLE handle = openHeld(path, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) return lastError("create", path);
    auto file = std::make_unique<WindowsHeldFile>(handle, path);
    if (Outcome written = file->append(first); !written) {
        const Failure failure = written.failure();
        (void)file->remove();
        return failure;
    }
    return {std::unique_ptr<HeldFile>(file.release())};
}

std::unique_ptr<HeldFile> HeldFile::take(const std::string& path) {
    const HANDLE handle = openHeld(path, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (::GetFileType(handle) != FILE_TYPE_DISK ||
        (::GetFileAttributesW(wintext::widen(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<WindowsHeldFile>(handle, path);
}

}  // namespace fanbench::store::platform
