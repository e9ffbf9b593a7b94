#pragma once

#include "server/engine/Outcome.h"
#include "server/engine/WriteAnswer.h"
#include "server/engine/WriteKey.h"

#include <functional>
#include <optional>
#include <utility>

namespace quillora::server {

// How a writing call with a result of type T answers: `answer` turns the result into what
// the caller is told, inside the write's transaction; `then` learns that answer (or the
// kept one of an earlier request with the key) once the write is durable, or the call's
// failure.
template <class T> struct WriteReply
{
    std::optional<WriteKey> key;
    std::function<WriteAnswer(const T&)> answer;
    Then<WriteAnswer> then;

    // The same reply, for a call whose own result `convert` turns into a T.
    template <class U, class Convert> WriteReply<U> from(Convert convert) &&
    {
        return {std::move(key),
                [answer = std::move(answer), convert = std::move(convert)](const U& result) {
                    return answer(convert(result));
                },
                std::move(then)};
    }
};

} // namespace quillora::server
