/*
 * Starts the server program as a child whose stderr comes back through a pipe, and learns from
 * that output which port the system gave it. The constructor returns once the port is known, or
 * cleans up and throws. Both ways of stopping the child end in kill(), which reaps it if that is
 * still to be done and closes the pipe; pid_ and output_ are -1 once released, so calling it again
 * does nothing.
 */
#include "ServerProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

ServerProcess::ServerProcess(const std::filesystem::path& database,
                             const std::string& applicationId, const std::string& clientKey,
                             const std::vector<std::string>& settings)
{
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its stderr
    // does not carry the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    std::vector<std::string> arguments{QUILLORA_SERVER_BINARY,
                                       "--listen",
                                       "127.0.0.1:0",
                                       "--db",
                                       database.string(),
                                       "--app-id",
                                       applicationId,
                                       "--client-key",
                                       clientKey,
                                       "--quiet"};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        // These pointers lead into the strings of `arguments`, which must not change or go away
        // before the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed as well: otherwise read() would never report the end of
    // output when the child dies early.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (spawned != 0) {
        pid_ = -1;
        ::close(output_);
        throw std::runtime_error(std::string("cannot start ") + QUILLORA_SERVER_BINARY);
    }
    try {
        readPort();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the child and the pipe are
        // released here.
        kill();
        throw;
    }
}

ServerProcess::~ServerProcess()
{
    kill();
}

void ServerProcess::kill()
{
    // The guard matters because a pid of -1 would address every process we may signal. waitpid()
    // then blocks until the child is gone and leaves no zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Kept open until now: a server that writes to a closed pipe would die of SIGPIPE.
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

bool ServerProcess::terminate(std::chrono::milliseconds within, int& exitStatus)
{
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid() has reaped the child and its number may be reused, so kill() must not
            // signal it.
            pid_ = -1;
            // True means just that it ended in time: -1 here stands for death by a signal, and the
            // caller has to check the status. After a time-out `exitStatus` is left untouched.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            kill(); // closes the output
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill();
    return false;
}

void ServerProcess::readPort()
{
    // "quillora-server listening on 127.0.0.1:PORT, database ..."
    const std::string marker = "listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    for (;;) {
        const auto position = text.find(marker);
        if (position != std::string::npos && text.find(',', position) != std::string::npos) {
            port_ = static_cast<std::uint16_t>(std::stoi(text.substr(position + marker.size())));
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        char chunk[512];
        // Polls only while time is left, because a negative time-out would make poll() wait
        // forever.
        const ssize_t got =
            left.count() > 0 && ::poll(&ready, 1, static_cast<int>(left.count())) > 0
                ? ::read(output_, chunk, sizeof chunk)
                : -1;
        // 0 means the child closed its stderr, usually by exiting; -1 is the deadline or an error.
        // The text read so far goes into the message.
        if (got <= 0) {
            throw std::runtime_error("quillora-server did not start: " + text);
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}
