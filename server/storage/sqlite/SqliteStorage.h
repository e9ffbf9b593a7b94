#pragma once

#include "server/storage/Storage.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace quillora::server::storage {

class SqliteDatabase;
class SqliteWriter;

// The SQLite backend: WAL mode with synchronous FULL, so that an acknowledged write
// survives a crash; one writer with group commit; a reading connection per concurrent
// reader, reused.
class SqliteStorage : public Storage
{
public:
    // Opens (or creates) the database and brings its schema up to date; throws
    // StorageError when it cannot.
    // A statement that waits for a lock longer than `deadline` fails as timed out.
    explicit SqliteStorage(std::filesystem::path path,
                           std::chrono::milliseconds deadline = std::chrono::milliseconds(5'000));
    ~SqliteStorage() override;

    void read(const std::function<void(StorageReader&)>& work) override;
    void submitWrite(Work work, Committed committed) override;
    void finishWrites() override;
    StorageUsage usage() override;

private:
    std::unique_ptr<SqliteDatabase> takeReader();
    void giveBackReader(std::unique_ptr<SqliteDatabase> db);

    std::filesystem::path path_;
    std::chrono::milliseconds deadline_;
    std::unique_ptr<SqliteWriter> writer_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SqliteDatabase>> idleReaders_;
    std::size_t readersInUse_ = 0; // with readersMutex_; a read never waits for one
};

} // namespace quillora::server::storage
