// A barrier that every running thread of the process passes, paid for by the one thread that asks
// for it: the kernel interrupts the others (membarrier on Linux, FlushProcessWriteBuffers on
// Windows). The wake handshake uses it so that the drawing thread needs no fence of its own.
#pragma once

namespace bgi::platform {

// Sets the barrier up for this process; false where the system offers none that can be trusted,
// and then both sides of a handshake must fence for themselves.
bool process_barrier_init() noexcept;

// Runs the barrier; false when it could not, and the caller must fence instead. Only after
// process_barrier_init() returned true.
bool process_barrier() noexcept;

}  // namespace bgi::platform
