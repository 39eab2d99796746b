// The system's words for an errno value, as the layer tells the user why something could not be
// made: where a limit stopped it, whose limit it was.
#pragma once

namespace bgi::platform {

// What was being made, for the values whose meaning depends on it: EAGAIN from starting a thread
// says a limit was reached; from anything else it only asks to try again.
enum class Making { resource, thread };

// The system's words in a buffer of their own, so that having them never needs memory: they are
// wanted most where memory or descriptors have run out. Longer words are cut short.
struct SystemWords {
    char text[256] = {};
};

// Whether errno `code` says a limit stopped something being made: descriptors (EMFILE, ENFILE),
// memory (ENOMEM), threads (EAGAIN).
bool is_limit(int code, Making making = Making::resource) noexcept;

// The system's description of `code` (strerror's text, thread-safe), said to be a limit where it
// is one: "the process has reached a limit (Too many open files)" for EMFILE, "the system has
// reached a limit (...)" for ENFILE, and for memory and threads the process's limit where it runs
// under one of its own (memory_limited()), else the system's.
SystemWords system_words(int code, Making making = Making::resource) noexcept;

// The same with the answer of memory_limited() given.
SystemWords system_words(int code, Making making, bool memory_limited) noexcept;

// Whether a dlopen failed for want of memory, from `error`, dlerror's text for it: glibc sets no
// errno for a failed dlopen, and a library it could not map is one memory ran short for.
bool load_failed_for_memory(const char* error) noexcept;

// The words for memory having run out, where no errno value says it: system_words(ENOMEM); on
// Windows the system's own for ERROR_NOT_ENOUGH_MEMORY.
SystemWords memory_words() noexcept;

}  // namespace bgi::platform
