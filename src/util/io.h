// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "util/unique_fd.h"

namespace tandrel {

// Both move exactly n bytes (n > 0), repeating calls cut short by a signal.
// They return 0 when all n bytes moved, or a negative errno: the call's own,
// or -EIO at an end of file before n bytes (read_all) or for a write that
// moved nothing (write_all), where the call itself set none.
int read_all(int fd, void* buffer, size_t n);
// One read of up to n bytes, repeated only when a signal cut it short: the
// bytes read (0 at the end of the file), or a negative errno.
long read_some(int fd, void* buffer, size_t n);
int write_all(int fd, const void* buffer, size_t n);

// Opens the directory `name` below `parent` (AT_FDCWD: the working
// directory) with the directory open flags into `dir`: 0, or the -errno of
// the open. The kernel refuses a symbolic link there with ENOTDIR, as it
// refuses a file, so the name's own status (never followed) tells the two
// apart: a link fails with -ELOOP, as a no-follow open of a file does.
int open_directory(int parent, const char* name, UniqueFd& dir);

}  // namespace tandrel
