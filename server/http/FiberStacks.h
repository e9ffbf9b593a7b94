#pragma once

#include <boost/context/protected_fixedsize_stack.hpp>
#include <boost/context/stack_context.hpp>
#include <cstddef>
#include <mutex>
#include <vector>

namespace quillora::server {

// The stacks of the read fibers, kept for the next ones: mapping and unmapping a stack
// for every call would cost page faults, and on unmapping a flush of every core's
// address cache, more than the call itself.
class FiberStacks
{
public:
    // Each with a guard page below it, which ends the process on an overflow rather than
    // let it write over other memory.
    static constexpr std::size_t stackBytes = 512 * 1024;

    FiberStacks() = default;
    ~FiberStacks();
    FiberStacks(const FiberStacks&) = delete;
    FiberStacks& operator=(const FiberStacks&) = delete;

    // What boost::context::fiber takes as its stack allocator; `taken`, if given, learns the
    // stack it hands out.
    class Allocator
    {
    public:
        explicit Allocator(FiberStacks& stacks, boost::context::stack_context* taken = nullptr)
            : stacks_(&stacks), taken_(taken)
        {}
        boost::context::stack_context allocate()
        {
            const boost::context::stack_context stack = stacks_->take();
            if (taken_) {
                *taken_ = stack;
            }
            return stack;
        }
        void deallocate(boost::context::stack_context& stack) noexcept { stacks_->giveBack(stack); }

    private:
        FiberStacks* stacks_;
        boost::context::stack_context* taken_;
    };

private:
    // At most as many kept as calls that were once under way at the same time, up to this.
    static constexpr std::size_t maxKept = 256;

    boost::context::stack_context take();
    void giveBack(boost::context::stack_context& stack) noexcept;

    boost::context::protected_fixedsize_stack mapper_{stackBytes};
    std::mutex mutex_;
    std::vector<boost::context::stack_context> kept_;
};

} // namespace quillora::server
