#pragma once
// Publishes a device as COM<n> in the user's port map for as long as this object lives.

#include <string>

namespace fanbench::simulator {

class PortLink {
  public:
    PortLink() = default;
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Creates the link; refuses (false, with `error`) when another simulator serves that
    // COM number, or when the entry there is not a simulator's (a user's own link, even
    // one whose adapter is unplugged). A link left by a simulator that died is replaced.
    // Ownership is a lock the running simulator holds, not a guess from the link's target:
    // pseudo-terminal numbers are reused.
    bool publish(int comPort, const std::string& device, std::string& error);
    void remove();  // only if the link still points at our device

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string device_;
    std::string lockPath_;
    int lockFd_ = -1;
};

}  // namespace fanbench::simulator
