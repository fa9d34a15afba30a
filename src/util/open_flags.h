// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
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

// A directory held only to open names below it and to walk up by "..": it
// is never read, so it needs no read permission, only the search permission
// that a path through it needs anyway. It follows symbolic links, as the
// directories on the path of a file the user names may be reached through
// them.
inline constexpr int kPathDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// A name on the bond file's path, held to be judged: a directory, or a
// symbolic link itself, to be read and followed by hand.
inline constexpr int kPathNameFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The values as x86-64 has them, written out once so that a reader can match
// them against a system call trace; every architecture takes its own from
// <fcntl.h>.
#if defined(__x86_64__)
static_assert(kReadOnlyFileFlags == 0xA0000);
static_assert(kDirectoryOpenFlags == 0xB0000);
static_assert(kNewFileFlags == 0xA00C1);
static_assert(kPathDirectoryFlags == 0x290000);
static_assert(kPathNameFlags == 0x2A0000);
#endif

}  // namespace tandrel
