#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ASAN 1
#endif
#endif

#ifdef QUILLORA_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace quillora::server {

// Tells AddressSanitizer of each switch between a thread's stack and a fiber's, which it
// cannot see by itself: unannounced, the first switch leaves it judging one stack by the
// other's bounds, and it reports the fiber's own locals as out of scope. Does nothing in a
// build without it.
class SanitizerFiberSwitch
{
public:
    // Just before switching to the stack of `size` bytes starting at `bottom`; `fakeStack`
    // keeps what the sanitizer holds of the stack left, or is null when that stack ends.
    static void leaving(void** fakeStack, const void* bottom, std::size_t size)
    {
#ifdef QUILLORA_ASAN
        __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#else
        (void)fakeStack;
        (void)bottom;
        (void)size;
#endif
    }

    // Just after a switch, with what `leaving` kept on this stack (null on its first
    // arrival); `fromBottom` and `fromSize`, if given, learn the stack that was left.
    static void arrived(void* fakeStack, const void** fromBottom, std::size_t* fromSize)
    {
#ifdef QUILLORA_ASAN
        __sanitizer_finish_switch_fiber(fakeStack, fromBottom, fromSize);
#else
        (void)fakeStack;
        (void)fromBottom;
        (void)fromSize;
#endif
    }
};

} // namespace quillora::server
