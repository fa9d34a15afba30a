#pragma once

#include <fcntl.h>

namespace tandrel {

// Every open below a path we are given refuses to follow a symbolic link and
// never leaks into a child process.
inline constexpr int kReadOnlyFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
inline constexpr mode_t kNewFileMode = 0600;

// Files we only read are opened without blocking, so that a FIFO planted in
// place of a file is refused by its type instead of stalling the run until
// some writer appears.
inline constexpr int kReadOnlyNonBlockingFlags = kReadOnlyFileFlags | O_NONBLOCK;

// The values come from <fcntl.h>, which differs between architectures
// (O_DIRECTORY and O_NOFOLLOW above all). Each architecture we build for has
// its values checked here against its kernel's: a wrong O_NOFOLLOW would not
// show in a plain sync, only where a symbolic link sits in the store. An
// architecture not listed stops the build until someone has checked it.
#if defined(__x86_64__)
static_assert(kReadOnlyFileFlags == 0xA0000);
static_assert(kDirectoryOpenFlags == 0xB0000);
static_assert(kNewFileFlags == 0xA00C1);
#elif defined(__aarch64__)
static_assert(kReadOnlyFileFlags == 0x88000);
static_assert(kDirectoryOpenFlags == 0x8C000);
static_assert(kNewFileFlags == 0x880C1);
#else
#error "open flag values not checked for this architecture: compare <fcntl.h> with the kernel's and add them here"
#endif

} // namespace tandrel
