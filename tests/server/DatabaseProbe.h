#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Reads the database behind the server's back, to see what a call left there.
class DatabaseProbe
{
public:
    // The first column of the first row of `sql`; -1 when the database cannot answer.
    static std::int64_t number(const std::filesystem::path& database, const std::string& sql);
};
