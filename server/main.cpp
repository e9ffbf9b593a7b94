// quillora-server: the object store as a program. Settings from the command line, the
// environment or a config file; serves until SIGINT or SIGTERM.
#include "server/BackupCommand.h"
#include "server/CheckCommand.h"
#include "server/ConfigLoader.h"
#include "server/http/Server.h"
#include "server/log/ServerLog.h"
#include "server/storage/StorageFactory.h"
#include "server/storage/postgres/PostgresStorage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    using namespace quillora::server;
    // Done ahead of everything else, so the factory knows this storage before Server::start opens
    // the database through it.
    storage::PostgresStorage::addToStorageFactory();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto environment = [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // An unset variable and an empty one look the same to the callers of this lookup.
        return std::string(value ? value : "");
    };
    if (BackupCommand::isCommand(arguments)) {
        return BackupCommand::run(arguments, environment);
    }
    if (CheckCommand::isCommand(arguments)) {
        return CheckCommand::run(arguments, environment);
    }
    // Looked for only after the two commands, so a --help given along with one of them is left to
    // that command.
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(
                (ConfigLoader::usage() + BackupCommand::usage() + CheckCommand::usage()).c_str(),
                stdout);
            return 0;
        }
    }
    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit this mask from the one that starts them, so it covers the server's threads
    // as well. A signal that arrives while the server is still starting stays pending, and sigwait
    // then takes it at once.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        const ServerConfig config = ConfigLoader::load(arguments, environment);
        Server server(config);
        server.start();
        // The port is asked of the server, not read from the settings, because a configured port
        // of 0 lets the system choose one.
        ServerLog::info("quillora-server listening on " + config.listenAddress + ":" +
                        std::to_string(server.port()) + " (" +
                        (config.tlsCertificate.empty() ? "HTTP" : "HTTPS") + "), database " +
                        storage::StorageFactory::printable(config.databasePath));
        if (server.metricsPort() != 0) {
            ServerLog::info("quillora-server serves its figures on " + config.metricsAddress + ":" +
                            std::to_string(server.metricsPort()) + "/metrics");
        }
        int received = 0;
        // The main thread sleeps here while the server's own threads do the serving.
        sigwait(&signals, &received);
        ServerLog::info("quillora-server stopping");
        // Waits for the server's threads to end; the destructor's own stop then finds nothing left
        // to do.
        server.stop();
        return 0;
    } catch (const std::exception& error) {
        // Bad settings and a failed start both end here, with the usage after the reason and exit
        // status 1.
        std::fprintf(stderr, "quillora-server: %s\n%s", error.what(),
                     ConfigLoader::usage().c_str());
        return 1;
    }
}
