// The tests' fault injector, preloaded into a run of the program (LD_PRELOAD): it makes the Nth
// call of one function fail with a chosen errno, or counts the calls of every function it
// wraps in a run left alone. Each wrapper forwards to the next definition (dlsym RTLD_NEXT): the
// C library's, or a sanitizer runtime's interceptor.
//
//   HEXSTAR_FAULT=malloc:37:ENOMEM   the 37th malloc fails with ENOMEM (N counts from 1)
//   HEXSTAR_FAULT_COUNT=PATH         writes "name calls" lines to PATH at exit
//   HEXSTAR_FAULT_FIRED=PATH         creates PATH when the chosen call fails, so a run tells a
//                                    fault it met from one it never reached; it holds the file
//                                    of the object that made the call
//   HEXSTAR_FAULT_HOLD_MS=100        the main thread's sleeps of a second or more last this long
//                                    instead, so a run's hold does not cost the sweep 5 s
//
// Only calls made after this library is initialised count (the dynamic loader's and the C
// library's own start are not the program's), and none made inside pthread_getattr_np (below).
// operator new is wrapped for programs that take it from the shared libstdc++ (the sanitized
// builds); where libstdc++ is linked in statically its operator new cannot be interposed, but it
// allocates through malloc, which is.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The functions wrapped, in the order counts are written.
enum Fn {
    fn_malloc,
    fn_calloc,
    fn_realloc,
    fn_operator_new,
    fn_mmap,
    fn_memfd_create,
    fn_ftruncate,
    fn_shmget,
    fn_shmat,
    fn_socket,
    fn_connect,
    fn_poll,
    fn_read,
    fn_recvmsg,
    fn_write,
    fn_writev,
    fn_sendmsg,
    fn_eventfd,
    fn_pipe2,
    fn_pthread_create,
    fn_dlopen,
    fn_count
};

constexpr const char* fn_names[fn_count] = {
    "malloc", "calloc", "realloc", "operator_new", "mmap",  "memfd_create",   "ftruncate",
    "shmget", "shmat",  "socket",  "connect",      "poll",  "read",           "recvmsg",
    "write",  "writev", "sendmsg", "eventfd",      "pipe2", "pthread_create", "dlopen"};

struct Errno {
    const char* name;
    int value;
};
constexpr Errno errnos[] = {{"ENOMEM", ENOMEM}, {"EINTR", EINTR},
                            {"EAGAIN", EAGAIN}, {"ECONNRESET", ECONNRESET},
                            {"EIO", EIO},       {"EPIPE", EPIPE},
                            {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
                            {"ENOSPC", ENOSPC}, {"ECONNREFUSED", ECONNREFUSED},
                            {"EACCES", EACCES}, {"ENOENT", ENOENT}};

std::atomic<unsigned long> calls[fn_count];
std::atomic<bool> armed{false};
int fault_fn = -1;
unsigned long fault_call = 0;
int fault_errno = 0;
long hold_ms = -1;
char count_path[4096];
char fired_path[4096];

// dlsym may allocate (calloc for its error state) before the real allocator is known: those
// few early blocks come from here, and are never freed.
alignas(std::max_align_t) unsigned char arena[64 * 1024];
std::atomic<std::size_t> arena_used{0};
bool in_arena(const void* p)
{
    return p >= arena && p < arena + sizeof arena;
}
void* arena_alloc(std::size_t size)
{
    const std::size_t step = (size + sizeof(std::size_t) + alignof(std::max_align_t) - 1) &
                             ~(alignof(std::max_align_t) - 1);
    const std::size_t at = arena_used.fetch_add(step);
    if (at + step > sizeof arena) {
        return nullptr;
    }
    // The size just before the block, for realloc. A 16-byte step keeps the block aligned.
    unsigned char* block = arena + at + alignof(std::max_align_t);
    if (at + alignof(std::max_align_t) + size > sizeof arena) {
        return nullptr;
    }
    std::memcpy(block - sizeof(std::size_t), &size, sizeof size);
    return block;
}

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The next definition of `name`, looked up once. The slot is constant-initialised, so this needs
// no guard of the C++ runtime, which the library does not link.
template <class F>
F next_cached(std::atomic<void*>& slot, const char* name)
{
    void* found = slot.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = dlsym(RTLD_NEXT, name);
        slot.store(found, std::memory_order_release);
    }
    return reinterpret_cast<F>(found);
}

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
MallocFn real_malloc;
CallocFn real_calloc;
ReallocFn real_realloc;
FreeFn real_free;
__attribute__((tls_model("initial-exec"))) thread_local bool resolving = false;
// Set while the C library serves a sanitizer runtime's look at a new thread's stack
// (pthread_getattr_np): the runtime cannot go on without it, so a failure there would end any
// sanitized process in the runtime itself, whatever the program does. Its calls are not counted.
__attribute__((tls_model("initial-exec"))) thread_local bool in_runtime = false;

void resolve_allocator()
{
    if (real_free != nullptr) {
        return;
    }
    resolving = true;
    real_malloc = next<MallocFn>("malloc");
    real_calloc = next<CallocFn>("calloc");
    real_realloc = next<ReallocFn>("realloc");
    real_free = next<FreeFn>("free");
    resolving = false;
}

void raw_write(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const long written = syscall(SYS_write, fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// True when this call of `fn` is the one to fail; errno is then set. `caller`, the address the
// wrapper returns to, names the object that made the call in the fired file.
bool fails(Fn fn, const void* caller = __builtin_return_address(0))
{
    if (in_runtime) {
        return false;
    }
    const unsigned long call = calls[fn].fetch_add(1, std::memory_order_relaxed) + 1;
    if (!armed.load(std::memory_order_relaxed) || fn != fault_fn || call != fault_call) {
        return false;
    }
    if (fired_path[0] != '\0') {
        const int fd = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, fired_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (fd >= 0) {
            Dl_info found{};
            if (dladdr(caller, &found) != 0 && found.dli_fname != nullptr) {
                raw_write(fd, found.dli_fname, std::strlen(found.dli_fname));
            }
            syscall(SYS_close, fd);
        }
    }
    errno = fault_errno;
    return true;
}

bool parse_fault(const char* text)
{
    const char* first = std::strchr(text, ':');
    if (first == nullptr) {
        return false;
    }
    const char* second = std::strchr(first + 1, ':');
    if (second == nullptr) {
        return false;
    }
    for (int fn = 0; fn < fn_count; ++fn) {
        if (std::strlen(fn_names[fn]) == static_cast<std::size_t>(first - text) &&
            std::strncmp(text, fn_names[fn], static_cast<std::size_t>(first - text)) == 0) {
            fault_fn = fn;
        }
    }
    char* end = nullptr;
    fault_call = std::strtoul(first + 1, &end, 10);
    if (fault_fn < 0 || end != second || fault_call == 0) {
        return false;
    }
    for (const Errno& known : errnos) {
        if (std::strcmp(second + 1, known.name) == 0) {
            fault_errno = known.value;
            return true;
        }
    }
    return false;
}

void copy_path(char (&to)[4096], const char* from)
{
    if (from != nullptr && std::strlen(from) < sizeof to) {
        std::strcpy(to, from);
    }
}

[[noreturn]] void refuse(const char* what)
{
    raw_write(2, "fault_inject: ", 14);
    raw_write(2, what, std::strlen(what));
    raw_write(2, "\n", 1);
    syscall(SYS_exit_group, 125);
    __builtin_unreachable();
}

__attribute__((constructor(101))) void start()
{
    resolve_allocator();
    if (const char* fault = std::getenv("HEXSTAR_FAULT"); fault != nullptr && *fault != '\0') {
        if (!parse_fault(fault)) {
            refuse("HEXSTAR_FAULT is not FUNCTION:N:ERRNO of a wrapped function");
        }
    }
    copy_path(count_path, std::getenv("HEXSTAR_FAULT_COUNT"));
    copy_path(fired_path, std::getenv("HEXSTAR_FAULT_FIRED"));
    if (const char* hold = std::getenv("HEXSTAR_FAULT_HOLD_MS"); hold != nullptr) {
        hold_ms = std::strtol(hold, nullptr, 10);
    }
    for (auto& count : calls) {
        count.store(0);
    }
    armed.store(true);
}

__attribute__((destructor(101))) void finish()
{
    if (count_path[0] == '\0') {
        return;
    }
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd < 0) {
        return;
    }
    for (int fn = 0; fn < fn_count; ++fn) {
        char line[64];
        const int length =
            std::snprintf(line, sizeof line, "%s %lu\n", fn_names[fn], calls[fn].load());
        raw_write(fd, line, static_cast<std::size_t>(length));
    }
    syscall(SYS_close, fd);
}

}  // namespace

#define NEXT(name)                       \
    static std::atomic<void*> next_slot; \
    const auto real = next_cached<decltype(&::name)>(next_slot, #name)

extern "C" {

void* malloc(std::size_t size)
{
    if (resolving) {
        return arena_alloc(size);
    }
    resolve_allocator();
    if (fails(fn_malloc)) {
        return nullptr;
    }
    return real_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (resolving) {
        // Arena blocks are zero: the arena is static and never reused.
        return count != 0 && size > sizeof arena / count ? nullptr : arena_alloc(count * size);
    }
    resolve_allocator();
    if (fails(fn_calloc)) {
        return nullptr;
    }
    return real_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    if (resolving) {
        return nullptr;
    }
    resolve_allocator();
    if (fails(fn_realloc)) {
        return nullptr;
    }
    if (in_arena(block)) {
        std::size_t old_size = 0;
        std::memcpy(&old_size, static_cast<unsigned char*>(block) - sizeof(std::size_t),
                    sizeof old_size);
        void* moved = real_malloc(size);
        if (moved != nullptr) {
            std::memcpy(moved, block, old_size < size ? old_size : size);
        }
        return moved;
    }
    return real_realloc(block, size);
}

void free(void* block)
{
    if (block == nullptr || in_arena(block)) {
        return;
    }
    resolve_allocator();
    real_free(block);
}

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    NEXT(mmap);
    if (fails(fn_mmap)) {
        return MAP_FAILED;
    }
    return real(address, length, protection, flags, fd, offset);
}

int memfd_create(const char* name, unsigned int flags)
{
    NEXT(memfd_create);
    if (fails(fn_memfd_create)) {
        return -1;
    }
    return real(name, flags);
}

int ftruncate(int fd, off_t length)
{
    NEXT(ftruncate);
    if (fails(fn_ftruncate)) {
        return -1;
    }
    return real(fd, length);
}

int shmget(key_t key, std::size_t size, int flags)
{
    NEXT(shmget);
    if (fails(fn_shmget)) {
        return -1;
    }
    return real(key, size, flags);
}

void* shmat(int id, const void* address, int flags)
{
    NEXT(shmat);
    if (fails(fn_shmat)) {
        return reinterpret_cast<void*>(-1);
    }
    return real(id, address, flags);
}

int socket(int domain, int type, int protocol)
{
    NEXT(socket);
    if (fails(fn_socket)) {
        return -1;
    }
    return real(domain, type, protocol);
}

int connect(int fd, const sockaddr* address, socklen_t length)
{
    NEXT(connect);
    if (fails(fn_connect)) {
        return -1;
    }
    return real(fd, address, length);
}

int poll(pollfd* fds, nfds_t count, int timeout)
{
    NEXT(poll);
    if (fails(fn_poll)) {
        return -1;
    }
    return real(fds, count, timeout);
}

ssize_t read(int fd, void* buffer, std::size_t length)
{
    NEXT(read);
    if (fails(fn_read)) {
        return -1;
    }
    return real(fd, buffer, length);
}

ssize_t recvmsg(int fd, msghdr* message, int flags)
{
    NEXT(recvmsg);
    if (fails(fn_recvmsg)) {
        return -1;
    }
    return real(fd, message, flags);
}

ssize_t write(int fd, const void* buffer, std::size_t length)
{
    NEXT(write);
    if (fails(fn_write)) {
        return -1;
    }
    return real(fd, buffer, length);
}

ssize_t writev(int fd, const iovec* vectors, int count)
{
    NEXT(writev);
    if (fails(fn_writev)) {
        return -1;
    }
    return real(fd, vectors, count);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags)
{
    NEXT(sendmsg);
    if (fails(fn_sendmsg)) {
        return -1;
    }
    return real(fd, message, flags);
}

int eventfd(unsigned int initial, int flags)
{
    NEXT(eventfd);
    if (fails(fn_eventfd)) {
        return -1;
    }
    return real(initial, flags);
}

int pipe2(int fds[2], int flags)
{
    NEXT(pipe2);
    if (fails(fn_pipe2)) {
        return -1;
    }
    return real(fds, flags);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                   void* argument)
{
    NEXT(pthread_create);
    if (fails(fn_pthread_create)) {
        // pthread_create gives its error as its value, and leaves errno alone.
        return fault_errno;
    }
    return real(thread, attributes, entry, argument);
}

void* dlopen(const char* file, int mode)
{
    NEXT(dlopen);
    if (fails(fn_dlopen)) {
        return nullptr;
    }
    return real(file, mode);
}

int pthread_getattr_np(pthread_t thread, pthread_attr_t* attributes)
{
    NEXT(pthread_getattr_np);
    in_runtime = true;
    const int result = real(thread, attributes);
    in_runtime = false;
    return result;
}

int nanosleep(const timespec* request, timespec* left)
{
    NEXT(nanosleep);
    if (hold_ms >= 0 && request != nullptr && request->tv_sec >= 1 && gettid() == getpid()) {
        const timespec shortened{hold_ms / 1000, (hold_ms % 1000) * 1000000L};
        return real(&shortened, nullptr);
    }
    return real(request, left);
}

}  // extern "C"

// The shared libstdc++'s operator new, for the programs that use it (a sanitizer runtime's, where
// one is loaded). A failure throws std::bad_alloc as the real one does, built and thrown through
// that same runtime's own exception calls: this library links no C++ runtime of its own.
namespace {
using NewFn = void* (*)(std::size_t);
using AllocateExceptionFn = void* (*)(std::size_t);
using ThrowFn = void (*)(void*, void*, void (*)(void*));

[[noreturn]] void throw_bad_alloc()
{
    static std::atomic<void*> allocate_slot;
    static std::atomic<void*> throw_slot;
    static std::atomic<void*> type_slot;
    static std::atomic<void*> vtable_slot;
    static std::atomic<void*> destructor_slot;
    const auto allocate =
        next_cached<AllocateExceptionFn>(allocate_slot, "__cxa_allocate_exception");
    const auto raise = next_cached<ThrowFn>(throw_slot, "__cxa_throw");
    void* type = next_cached<void*>(type_slot, "_ZTISt9bad_alloc");
    auto* vtable = next_cached<void**>(vtable_slot, "_ZTVSt9bad_alloc");
    const auto destructor = next_cached<void (*)(void*)>(destructor_slot, "_ZNSt9bad_allocD1Ev");
    if (allocate == nullptr || raise == nullptr || type == nullptr || vtable == nullptr) {
        refuse("operator new cannot fail here: no C++ runtime to throw std::bad_alloc with");
    }
    // std::bad_alloc is its virtual table's address point alone: two slots past the table's
    // start (offset to top, type information).
    void* exception = allocate(sizeof(void*));
    void* address_point = vtable + 2;
    std::memcpy(exception, &address_point, sizeof address_point);
    raise(exception, type, destructor);
    std::abort();
}

void* counted_new(std::atomic<void*>& slot, const char* mangled, std::size_t size)
{
    const NewFn real = next_cached<NewFn>(slot, mangled);
    if (fails(fn_operator_new)) {
        throw_bad_alloc();
    }
    return real(size);
}
std::atomic<void*> new_slot;
std::atomic<void*> new_array_slot;
}  // namespace

void* operator new(std::size_t size)
{
    return counted_new(new_slot, "_Znwm", size);
}

void* operator new[](std::size_t size)
{
    return counted_new(new_array_slot, "_Znam", size);
}
