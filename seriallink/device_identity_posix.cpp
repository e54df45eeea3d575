/*
 * Finds the USB IDs behind a serial device through sysfs. The device path is resolved to its
 * kernel name and its tty entry's device link is followed. The walk then climbs through parents
 * until a node has both idVendor and idProduct.
 */
#include "seriallink/device_identity.h"

#include <filesystem>
#include <fstream>

namespace fanbench::seriallink {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<DeviceIdentity> deviceIdentity(const std::string& devicePath,
                                             const std::string& sysRoot) {
    std::error_code ec;
    const fs::path device = fs::weakly_canonical(devicePath, ec);
    // If resolving fails, the last part of the path as given is used.
    const std::string name = (ec ? fs::path(devicePath) : device).filename().string();
    if (name.empty()) return std::nullopt;
    // /sys/class/tty/<name>/device leads into the device tree; the USB device holding
    // the adapter's IDs is that node or one of its parents.
    fs::path node = fs::canonical(fs::path(sysRoot) / "class" / "tty" / name / "device", ec);
    if (ec) return std::nullopt;
    const fs::path top = fs::canonical(sysRoot, ec);
    // The climb stops at the resolved sysRoot or at the filesystem root.
    for (; !ec && node != top && node.has_relative_path(); node = node.parent_path()) {
        if (fs::exists(node / "idVendor") && fs::exists(node / "idProduct")) {
            return DeviceIdentity{firstLine(node / "idVendor"), firstLine(node / "idProduct"),
                                  fs::exists(node / "serial") ? firstLine(node / "serial") : ""};
        }
    }
    return std::nullopt;
}

}  // namespace fanbench::seriallink
