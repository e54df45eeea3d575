#pragma once
// What the store needs from the platform (each platform in its own file).

#include <ctime>
#include <string>

namespace fanbench::store::platform {

std::tm localTime(std::time_t t);
std::tm utcTime(std::time_t t);
// The store used when neither --store nor FANBENCH_STORE names one.
std::string defaultStorePath();
// This computer's name, for the record.
std::string hostName();
// Where `device` leads when it is a link (a port map entry); empty otherwise.
std::string linkTarget(const std::string& device);

}  // namespace fanbench::store::platform
