#pragma once

#include "server/engine/Outcome.h"
#include "server/storage/Storage.h"

#include <memory>
#include <utility>

namespace quillora::server {

// A write whose caller goes on at once and learns its result once it is durable.
struct DeferredWrite
{
    // Submits `work`, which fills in a result of type T, and hands that result to `then`
    // once the write is durable, or its failure once it has failed. The work may run more
    // than once (a backend tries again after losing a race), each time on a fresh result.
    template <class T, class Work>
    static void submit(storage::Storage& storage, Work work, Then<T> then)
    {
        auto result = std::make_shared<T>();
        storage.submitWrite(
            [result, work = std::move(work)](storage::StorageWriter& writer) {
                *result = T{};
                work(writer, *result);
            },
            [result, then = std::move(then)](std::exception_ptr failure) {
                then(failure ? Outcome<T>::failure(failure)
                             : Outcome<T>::success(std::move(*result)));
            });
    }
};

} // namespace quillora::server
