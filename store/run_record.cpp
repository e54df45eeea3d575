/*
 * Gives outcomes their stored words and their stage order, makes fresh run ids, reads the wall
 * clock and formats it as local text, and reads single options out of a run's space-separated
 * key=value setup string. kWords is the one table that both outcomeWord and parseOutcome walk, so
 * a pair added there is written and parsed alike.
 */
#include "store/run_record.h"

#include "store/store_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace fanbench::store {

namespace {
constexpr std::pair<RunEnd, std::string_view> kWords[] = {
    {RunEnd::Complete, "complete"},      {RunEnd::Stopped, "stopped"},
    {RunEnd::Signal, "signal"},          {RunEnd::Lost, "lost"},
    {RunEnd::WriteError, "write-error"}, {RunEnd::Incomplete, "incomplete"},
    {RunEnd::Recording, "recording"},
};
}  // namespace

std::string_view outcomeWord(RunEnd outcome) {
    for (const auto& [o, word] : kWords)
        if (o == outcome) return word;
    // An outcome missing from kWords is written as "incomplete" rather than failing.
    return "incomplete";
}

std::optional<RunEnd> parseOutcome(std::string_view word) {
    for (const auto& [o, w] : kWords)
        if (w == word) return o;
    // Matching is exact and case-sensitive; any other word gives nothing.
    return std::nullopt;
}

int outcomeStage(RunEnd outcome) {
    switch (outcome) {
        case RunEnd::Recording:
            return 0;
        case RunEnd::Incomplete:
            return 1;
        default:
            // Every ended outcome shares stage 2, so no ended copy of a run outranks another ended
            // copy.
            return 2;
    }
}

std::string newRunId() {
    std::random_device device;  // the system's entropy source
    unsigned char b[16];
    // Each draw fills four bytes from its lowest byte up, so four draws give the 16 bytes.
    for (int i = 0; i < 16; i += 4) {
        const unsigned v = device();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 hex digits, four dashes and the terminating null.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string localTimeText(std::optional<std::int64_t> ms) {
    if (!ms) return "-";
    // Milliseconds are cut to whole seconds, so 1500 and 1999 show the same second.
    const std::time_t seconds = static_cast<std::time_t>(*ms / 1000);
    const std::tm local = platform::localTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace fanbench::store

namespace fanbench::store {

// Looks word by word, and a key matches only at a word's start together with its "=". So "tries"
// never matches "max-tries=3", and "tries=" never matches "tries-left=2". The first match wins,
// and an absent key gives an empty string.
std::string setupWord(const std::string& setup, std::string_view key) {
    const std::string wanted = std::string(key) + "=";
    std::size_t at = 0;
    while (at < setup.size()) {
        const std::size_t end = std::min(setup.find(' ', at), setup.size());
        if (setup.compare(at, wanted.size(), wanted) == 0)
            return setup.substr(at + wanted.size(), end - at - wanted.size());
        // After the last word, end is setup.size(), so at goes past the end and stops the loop.
        at = end + 1;
    }
    return {};
}

std::optional<std::int64_t> setupNumber(const std::string& setup, std::string_view key) {
    const std::string word = setupWord(setup, key);
    if (word.empty()) return std::nullopt;
    char* end = nullptr;
    const long long n = std::strtoll(word.c_str(), &end, 10);
    // An empty value, or one with trailing text such as "5s", gives nothing instead of a partial
    // number.
    if (end == nullptr || *end != '\0') return std::nullopt;
    return n;
}

}  // namespace fanbench::store
