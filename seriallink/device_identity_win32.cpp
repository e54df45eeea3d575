/*
 * Always nothing here; Windows keeps COM numbers with their adapters.
 */
#include "seriallink/device_identity.h"

namespace fanbench::seriallink {

std::optional<DeviceIdentity> deviceIdentity(const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace fanbench::seriallink
