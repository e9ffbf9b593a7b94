#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillora::server {

// How a call that ends later ended: its result, or the failure that it has instead.
template <class T> class Outcome
{
public:
    static Outcome success(T value) { return Outcome(std::move(value), nullptr); }
    static Outcome failure(std::exception_ptr failure) { return Outcome(std::nullopt, failure); }

    // The result; throws the failure instead when there is one.
    T& get()
    {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return *value_;
    }

    // The outcome of `f` on the result, or the same failure.
    template <class F> auto then(F&& f) && -> Outcome<std::invoke_result_t<F, T&&>>
    {
        using Next = Outcome<std::invoke_result_t<F, T&&>>;
        if (failure_) {
            return Next::failure(failure_);
        }
        return Next::success(std::forward<F>(f)(std::move(*value_)));
    }

private:
    Outcome(std::optional<T> value, std::exception_ptr failure)
        : value_(std::move(value)), failure_(std::move(failure))
    {}

    std::optional<T> value_;
    std::exception_ptr failure_;
};

// What a call that ends later is handed, to be called with its outcome once it has one.
template <class T> using Then = std::function<void(Outcome<T>)>;

// The result of a call that has nothing to say but that it succeeded.
struct Done
{
};

} // namespace quillora::server
