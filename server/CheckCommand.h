#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillora::server {

// quillora-server check --db DB: reads a school's store and lists every invariant it
// breaks, one a line; exits 1 when it found any, 0 when none, 2 on bad arguments.
class CheckCommand
{
public:
    using Environment = std::function<std::string(const std::string& name)>;

    static bool isCommand(const std::vector<std::string>& arguments);
    static int run(const std::vector<std::string>& arguments, const Environment& environment);
    static std::string usage();
};

} // namespace quillora::server
