#include "server/engine/Engine.h"

#include "server/engine/Clock.h"

namespace quillora::server {

Engine::Engine(std::unique_ptr<storage::Storage> storage, std::size_t maxFileBytes)
    : storage_(std::move(storage)), accounts_(*storage_), records_(*storage_),
      files_(*storage_, maxFileBytes)
{}

void Engine::recordAppOpened()
{
    const std::int64_t at = Clock::nowMs();
    storage_->write([&](storage::StorageWriter& writer) { writer.recordEvent("appOpened", at); });
}

} // namespace quillora::server
