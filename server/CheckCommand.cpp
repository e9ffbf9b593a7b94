/*
 * Runs the check command: it finds the database as the server would, collects the broken
 * invariants in one read of the store and turns their number into an exit status. The findings go
 * to standard output, one a line, and the summary and errors to standard error, so the list can be
 * piped on its own.
 */
#include "server/CheckCommand.h"

#include "server/ConfigLoader.h"
#include "server/rules/ClassroomCheck.h"
#include "server/storage/StorageFactory.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quillora::server {

bool CheckCommand::isCommand(const std::vector<std::string>& arguments)
{
    return !arguments.empty() && arguments[0] == "check";
}

int CheckCommand::run(const std::vector<std::string>& arguments, const Environment& environment)
{
    try {
        // Pairs from word 1 on. This is narrower than ConfigLoader, which would also take --quiet
        // and every other setting.
        for (std::size_t i = 1; i < arguments.size(); i += 2) {
            if ((arguments[i] != "--db" && arguments[i] != "--config") ||
                i + 1 >= arguments.size()) {
                throw std::invalid_argument("check takes only --db DB or --config FILE");
            }
        }
        // Needs at least the command word in arguments, which isCommand has established.
        const std::vector<std::string> store(arguments.begin() + 1, arguments.end());
        const std::string database = ConfigLoader::load(store, environment).databasePath;
        if (database.empty()) {
            throw std::invalid_argument("check needs --db (or --config)");
        }
        const auto storage = storage::StorageFactory::open(database);
        std::vector<std::string> problems;
        // The list is declared outside the callback so that it outlives the read.
        storage->read(
            [&](storage::StorageReader& reader) { problems = ClassroomCheck::problems(reader); });
        for (const std::string& problem : problems) {
            std::printf("%s\n", problem.c_str());
        }
        std::fprintf(stderr, "quillora-server: %s: %zu broken invariants\n",
                     storage::StorageFactory::printable(database).c_str(), problems.size());
        return problems.empty() ? 0 : 1;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "quillora-server: %s\n%s", error.what(), usage().c_str());
        return 2;
    } catch (const std::exception& error) {
        // Gives 2, not 1, so that a script can tell a check that could not run from one that found
        // something.
        std::fprintf(stderr, "quillora-server: check failed: %s\n", error.what());
        return 2;
    }
}

std::string CheckCommand::usage()
{
    return "       quillora-server check --db DB (or --config FILE)\n"
           "check lists what a store holds against its invariants (balances and their ledgers,\n"
           "one membership and one copy each, no copy without its task, no claim unpaid);\n"
           "it exits 1 when it finds any.\n";
}

} // namespace quillora::server
