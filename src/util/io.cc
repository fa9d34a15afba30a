// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "util/io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "util/open_flags.h"

namespace tandrel {
namespace {

// Whether `name` below `parent` is itself a symbolic link.
bool is_symbolic_link(int parent, const char* name)
{
    struct stat st;
    return fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

long read_some(int fd, void* buffer, size_t n)
{
    ssize_t got;
    do
        got = ::read(fd, buffer, n);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : got;
}

int read_all(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const long got = read_some(fd, p, n);
        if (got < 0)
            return static_cast<int>(got);
        // The file is shorter than its status said: no call failed, so the
        // error is named here rather than left to whatever errno held.
        if (got == 0)
            return -EIO;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return 0;
}

int write_all(int fd, const void* buffer, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return -errno;
        if (put == 0)
            return -EIO;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return 0;
}

int open_directory(int parent, const char* name, UniqueFd& dir)
{
    dir = UniqueFd(openat(parent, name, kDirectoryOpenFlags));
    if (dir)
        return 0;
    const int error = -errno;
    return error == -ENOTDIR && is_symbolic_link(parent, name) ? -ELOOP : error;
}

}  // namespace tandrel
