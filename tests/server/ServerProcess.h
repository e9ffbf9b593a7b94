#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// The quillora-server program as a child process on an ephemeral loopback port, for tests
// that must stop it the hard way, as a power cut or the kernel's out-of-memory killer would.
class ServerProcess
{
public:
    // Starts the program over `database` and waits until it listens; throws when it does not.
    // `settings` go on its command line after the required ones.
    ServerProcess(const std::filesystem::path& database, const std::string& applicationId,
                  const std::string& clientKey, const std::vector<std::string>& settings = {});
    ~ServerProcess(); // kill()
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // SIGKILL: no handler, no flush, no clean shutdown. Returns once the process is gone.
    void kill();
    // SIGTERM, as a service manager stops it: true when the process exited within `within`
    // (with status 0 in `exitStatus`); otherwise it is killed and false returned.
    bool terminate(std::chrono::milliseconds within, int& exitStatus);

private:
    void readPort();

    pid_t pid_ = -1;
    int output_ = -1; // the program's stderr, where it says which port it listens on
    std::uint16_t port_ = 0;
};
