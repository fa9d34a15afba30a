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

// The values as x86-64 has them, written out once so that a reader can match
// them against a system call trace; every architecture takes its own from
// <fcntl.h>.
#if defined(__x86_64__)
static_assert(kReadOnlyFileFlags == 0xA0000);
static_assert(kDirectoryOpenFlags == 0xB0000);
static_assert(kNewFileFlags == 0xA00C1);
#endif

} // namespace tandrel
