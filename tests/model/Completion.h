#pragma once

#include "model/ObjectStore.h"

#include <QTest>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

// Waiting on single store calls whose completions a test inspects closely, such as how
// many times and when they run.
template <typename... Args> class Completion
{
public:
    Completion() : state(std::make_shared<State>()) {}

    // The completion to hand to the store.
    auto callback() const
    {
        return [state = state](Args... args) {
            ++state->calls;
            state->values = std::tuple<Args...>(std::move(args)...);
        };
    }
    bool wait(int ms = 10000) const
    {
        return QTest::qWaitFor([this] { return state->calls > 0; }, ms);
    }
    int calls() const { return state->calls; }
    template <std::size_t I> auto get() const { return std::get<I>(*state->values); }

private:
    struct State
    {
        int calls = 0;
        std::optional<std::tuple<Args...>> values;
    };
    std::shared_ptr<State> state;
};
