#include "server/storage/ReadWait.h"

namespace quillora::server::storage {

namespace {

thread_local ReadWait* currentWait = nullptr;

} // namespace

// Out of line on purpose: a fiber may move between threads, and a thread-local's address
// that the compiler kept from before a switch would name the old thread's.
[[gnu::noinline]] ReadWait* ReadWait::current()
{
    return currentWait;
}

[[gnu::noinline]] ReadWait::Scope::Scope(ReadWait* wait) : outer_(currentWait)
{
    currentWait = wait;
}

[[gnu::noinline]] ReadWait::Scope::~Scope()
{
    currentWait = outer_;
}

} // namespace quillora::server::storage
