#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillora::server {

// quillora-server's backup and restore commands:
//   quillora-server backup --db DB --out FILE
//   quillora-server restore --db DB --in FILE
// DB is a SQLite file or a postgresql:// URI (when --db is left out, QUILLORA_DB or the db
// setting of --config FILE, as the server reads it), so that a store moves between the
// backends by a backup of one restored into the other.
class BackupCommand
{
public:
    using Environment = std::function<std::string(const std::string& name)>;

    static bool isCommand(const std::vector<std::string>& arguments);
    // Runs the command that arguments[0] names; returns the program's exit status.
    static int run(const std::vector<std::string>& arguments, const Environment& environment);
    static std::string usage();
};

} // namespace quillora::server
