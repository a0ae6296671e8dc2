#pragma once

// What a build under AddressSanitizer or ThreadSanitizer changes for the program.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quennel {

// Their shadow memory reserves terabytes of address space, so a limit on a process's address space
// cannot hold under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool address_space_is_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool address_space_is_sanitized = true;
#else
inline constexpr bool address_space_is_sanitized = false;
#endif
#else
inline constexpr bool address_space_is_sanitized = false;
#endif

// Their shadow memory adds its own pages to the process's resident memory: a bound on it means
// something only without them.
inline constexpr bool resident_memory_is_sanitized = address_space_is_sanitized;

// Runs LeakSanitizer's check now instead of at exit (where it runs once). A program calls it while
// libraries that it unloads later still hold their roots: the GL driver, unloaded at the end, would
// leave its blocks with no reference and have them reported as ours.
inline void check_leaks_now() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

}  // namespace quennel
