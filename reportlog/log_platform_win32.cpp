#include "reportlog/log_platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "wintext/wide_text.h"

namespace fanbench::reportlog {

struct LogFile {
    std::FILE* file;
};

void splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    ::localtime_s(&local, &t);
    ::gmtime_s(&utc, &t);
}

void keepBrokenPipesToThisThread() {}  // no such signal here

LogFile* openLogFile(const std::string& path) {
    // The path is UTF-8; the wide call takes any name, whatever the ANSI code page.
    const std::wstring wide = wintext::widen(path);
    // Text mode: CR LF line ends; "+" so that the last byte can be read (writes still
    // always go to the end).
    std::FILE* file = _wfopen(wide.c_str(), L"a+");
    if (file == nullptr) return nullptr;
    std::setvbuf(file, nullptr, _IONBF, 0);
    return new LogFile{file};
}

bool isEmpty(LogFile* file) {
    return std::fseek(file->file, 0, SEEK_END) == 0 && std::ftell(file->file) == 0;
}

bool endsInAFragment(LogFile* file) {
    if (std::fseek(file->file, -1, SEEK_END) != 0) return false;
    const int last = std::fgetc(file->file);
    std::fseek(file->file, 0, SEEK_END);
    return last != EOF && last != '\n';
}

bool writeText(LogFile* file, std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file->file) == text.size()) return true;
    if (errno == 0) errno = EIO;
    return false;
}

void closeLogFile(LogFile* file) {
    std::fclose(file->file);
    delete file;
}

}  // namespace fanbench::reportlog
