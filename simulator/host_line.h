#pragma once
// The pseudo-terminal that the tap and the replay publish as COM n. Unlike the
// simulator's line, nobody holds its slave side open, so the master sees when a host
// opens and closes the port.

#include <cstdint>
#include <span>
#include <string>

namespace fanbench::simulator {

// Opens a pseudo-terminal pair set up as the tester's line (raw, 9600 baud), the master
// non-blocking, both closed on exec; false with `error` on failure.
bool openTesterPty(int& master, int& slave, std::string& device, std::string& error);

class HostLine {
  public:
    HostLine() = default;
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // Creates the pseudo-terminal (raw, 9600 baud); false with `error` on failure.
    bool create(std::string& error);
    const std::string& device() const { return device_; }
    int fd() const { return master_; }

    // Whether a host has the port open now.
    bool hostHasOpen() const;
    // Writes all bytes unless the host stops reading; bytes for nobody are dropped.
    void send(std::span<const std::uint8_t> bytes) const;

  private:
    int master_ = -1;
    std::string device_;
};

}  // namespace fanbench::simulator
