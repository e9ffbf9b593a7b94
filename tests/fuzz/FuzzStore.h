#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quillora::server::storage {
class SqliteStorage;
}

namespace quillora::fuzz {

// The store a fuzzed server runs on: a fresh SQLite file holding one user with a session
// under a fixed token, a class, a task, a class member and a file, all under fixed ids, so
// that the seed requests (tests/fuzz/corpus/seed) get past the session check and find the
// records they name.
class FuzzStore
{
public:
    static const std::string applicationId;
    static const std::string clientKey;
    static const std::string sessionToken;

    // Replaces whatever is at `path` with the fixture.
    explicit FuzzStore(std::filesystem::path path);
    ~FuzzStore();

    const std::filesystem::path& path() const { return path_; }
    // Puts back the session and the records that an input logged out or deleted, so that
    // later inputs still reach the calls behind the session check and find what they name.
    void restore();

private:
    std::filesystem::path path_;
    std::unique_ptr<server::storage::SqliteStorage> storage_;
};

} // namespace quillora::fuzz
