/*
 * Hands out fiber stacks from a list shared under a mutex, and maps a new one only when the list
 * is empty.
 */
#include "server/http/FiberStacks.h"

namespace quillora::server {

FiberStacks::~FiberStacks()
{
    for (auto& stack : kept_) {
        mapper_.deallocate(stack);
    }
}

boost::context::stack_context FiberStacks::take()
{
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            // The stack given back last goes out first.
            const auto stack = kept_.back();
            kept_.pop_back();
            return stack;
        }
    }
    return mapper_.allocate();
}

void FiberStacks::giveBack(boost::context::stack_context& stack) noexcept
{
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() < maxKept) {
            try {
                kept_.push_back(stack);
                return;
            } catch (...) {
                // Out of memory for the list: the stack is unmapped instead.
            }
        }
    }
    // Reached when maxKept stacks are already held or the list could not grow.
    mapper_.deallocate(stack);
}

} // namespace quillora::server
