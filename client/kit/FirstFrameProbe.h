#pragma once

// What start-up is timed by: with QUILLORA_EXIT_AT_FIRST_IDLE set, the process ends as soon
// as the event loop first goes idle after a window has painted. It prints that moment on the
// monotonic clock, which whoever started the process compares with when it started it, and
// what the process held then (threads, shared libraries, the window's title). A program
// measured from outside (its time, its peak memory) thus ends where a person would call it
// started, and never pays for its own shutdown.
namespace FirstFrameProbe {

// Does nothing unless the variable is set; call once the application object exists.
void installIfAsked();

} // namespace FirstFrameProbe
