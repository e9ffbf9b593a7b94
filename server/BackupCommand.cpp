/*
 * Carries out the backup and restore commands, from the argument words to the exit status. run
 * sorts the words into store settings and a file name, lets ConfigLoader work out the database
 * from the former, opens it and copies in the direction the command names. Errors travel as
 * exceptions to run's two handlers: bad arguments print the usage and give 2, any other failure
 * gives 1. Callers ask isCommand first, since run needs a first word.
 */
#include "server/BackupCommand.h"

#include "server/ConfigLoader.h"
#include "server/storage/StorageFactory.h"
#include "server/storage/StoreBackup.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quillora::server {

namespace {

struct Options
{
    std::vector<std::string> store; // --db and --config, in ConfigLoader's form
    std::string file;               // --out or --in
};

// Word 0 is the command, so the name and value pairs start at 1. fileOption is the only file
// option accepted: backup refuses --in and restore refuses --out. A name at the end without a
// value is refused too.
Options options(const std::vector<std::string>& arguments, const std::string& fileOption)
{
    Options found;
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const bool known = name == "--db" || name == "--config" || name == fileOption;
        if (!known || i + 1 >= arguments.size()) {
            throw std::invalid_argument("unexpected argument \"" + name + "\"");
        }
        if (name == fileOption) {
            // A repeated file option replaces the earlier one, while the store options are all
            // kept in order for ConfigLoader to rank.
            found.file = arguments[i + 1];
        } else {
            found.store.insert(found.store.end(), {name, arguments[i + 1]});
        }
    }
    return found;
}

} // namespace

bool BackupCommand::isCommand(const std::vector<std::string>& arguments)
{
    return !arguments.empty() && (arguments[0] == "backup" || arguments[0] == "restore");
}

int BackupCommand::run(const std::vector<std::string>& arguments, const Environment& environment)
{
    // Outside the try block: an empty list throws std::out_of_range to the caller.
    const bool backup = arguments.at(0) == "backup";
    const std::string fileOption = backup ? "--out" : "--in";
    try {
        const Options found = options(arguments, fileOption);
        // --db wins over QUILLORA_DB, which wins over the db setting of the --config files.
        const std::string database = ConfigLoader::load(found.store, environment).databasePath;
        // Can only be checked after the load, as the database may come from the environment or a
        // config file.
        if (database.empty() || found.file.empty()) {
            throw std::invalid_argument(arguments[0] + " needs --db (or --config) and " +
                                        fileOption);
        }
        const auto storage = storage::StorageFactory::open(database);
        const auto counts = backup ? storage::StoreBackup::save(*storage, found.file)
                                   : storage::StoreBackup::load(*storage, found.file);
        std::fprintf(
            stderr,
            "quillora-server: %s %s %s: %lld records, %lld relation members, "
            "%lld accounts, %lld files, %lld hourly event counts\n",
            backup ? "backed up" : "restored", storage::StorageFactory::printable(database).c_str(),
            backup ? ("to " + found.file).c_str() : ("from " + found.file).c_str(),
            static_cast<long long>(counts.records), static_cast<long long>(counts.relationMembers),
            static_cast<long long>(counts.accounts), static_cast<long long>(counts.files),
            static_cast<long long>(counts.eventCounts));
        return 0;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "quillora-server: %s\n%s", error.what(), usage().c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillora-server: %s failed: %s\n", arguments[0].c_str(),
                     error.what());
        return 1;
    }
}

std::string BackupCommand::usage()
{
    return "usage: quillora-server backup --db DB --out FILE\n"
           "       quillora-server restore --db DB --in FILE\n"
           "DB is a SQLite file or a postgresql:// URI (default: QUILLORA_DB, then the db\n"
           "setting of --config FILE). A backup is one consistent copy of a live store; it\n"
           "restores into an empty store of either kind.\n";
}

} // namespace quillora::server
