#include "seriallink/device_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include "scratch_folder.h"

namespace fanbench::seriallink {
namespace {

namespace fs = std::filesystem;

// A sysfs-like tree: /sys/class/tty/<name>/device leads into /sys/devices, where the USB
// device's folder holds idVendor, idProduct and (for most adapters) serial.
class FakeSys {
  public:
    FakeSys() {
        fs::create_directories(root_ / "class" / "tty");
        fs::create_directories(root_ / "dev");
    }
    std::string root() const { return root_.string(); }
    std::string device(const std::string& name) const { return (root_ / "dev" / name).string(); }

    // A tty at `devicePath` (inside /sys/devices); `ids` written into `idsAt`, a parent.
    void addTty(const std::string& name, const std::string& devicePath, const std::string& idsAt,
                const std::string& vendor, const std::string& product, const std::string& serial) {
        const fs::path node = root_ / "devices" / devicePath;
        fs::create_directories(node);
        std::ofstream(device(name)).put('\n');  // stands for /dev/<name>
        fs::create_directories(root_ / "class" / "tty" / name);
        fs::create_symlink(node, root_ / "class" / "tty" / name / "device");
        if (idsAt.empty()) return;
        const fs::path ids = root_ / "devices" / idsAt;
        std::ofstream(ids / "idVendor") << vendor << "\n";
        std::ofstream(ids / "idProduct") << product << "\n";
        if (!serial.empty()) std::ofstream(ids / "serial") << serial << "\n";
    }

  private:
    testsupport::ScratchFolder scratch_{"fanbench-fake-sys"};
    const fs::path root_ = scratch_.path();
};

TEST(DeviceIdentity, UsbAdaptersAreKnownByTheirIdsAndOthersHaveNone) {
    FakeSys sys;
    sys.addTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "pci0/usb1/1-1", "0403", "6001",
               "A1234567");
    sys.addTty("ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1", "pci0/usb1/1-2", "0403", "6001",
               "B7654321");
    sys.addTty("ttyACM0", "pci0/usb1/1-3/1-3:1.0/tty/ttyACM0", "pci0/usb1/1-3", "2341", "0043", "");
    sys.addTty("ttyS0", "platform/serial8250/tty/ttyS0", "", "", "", "");
    // A link in the port map names the adapter by its stable name.
    const std::string mapped = sys.device("com3");
    fs::create_symlink(sys.device("ttyUSB0"), mapped);

    const struct {
        std::string device;
        std::optional<DeviceIdentity> identity;
    } cases[] = {
        {sys.device("ttyUSB0"), DeviceIdentity{"0403", "6001", "A1234567"}},
        {mapped, DeviceIdentity{"0403", "6001", "A1234567"}},
        {sys.device("ttyUSB1"), DeviceIdentity{"0403", "6001", "B7654321"}},
        {sys.device("ttyACM0"), DeviceIdentity{"2341", "0043", ""}},
        {sys.device("ttyS0"), std::nullopt},    // a built-in port
        {"/dev/pts/7", std::nullopt},           // a pseudo-terminal
        {sys.device("ttyUSB9"), std::nullopt},  // unplugged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceIdentity(c.device, sys.root()), c.identity) << c.device;
    }
    // Same model, another adapter: not the same device.
    EXPECT_NE(deviceIdentity(sys.device("ttyUSB0"), sys.root()),
              deviceIdentity(sys.device("ttyUSB1"), sys.root()));
    EXPECT_EQ(DeviceIdentity({"0403", "6001", "A1234567"}).describe(), "0403:6001 A1234567");
}

}  // namespace
}  // namespace fanbench::seriallink
