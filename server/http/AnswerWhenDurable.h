#pragma once

#include "server/engine/Outcome.h"
#include "server/http/Router.h"

#include <utility>

namespace quillora::server {

// The continuation of a writing engine call: answers with what `build` makes of the
// call's result once its write is durable, or with the call's failure.
template <class T, class Build> Then<T> answerWhenDurable(Router::Answer answer, Build build)
{
    return [answer = std::move(answer), build = std::move(build)](Outcome<T> outcome) {
        answer([&] { return build(outcome.get()); });
    };
}

} // namespace quillora::server
