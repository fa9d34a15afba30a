#include "util/io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "util/open_flags.h"

namespace tandrel {
namespace {

// Whether `name` below `parent` is itself a symbolic link; errno is kept.
bool is_symbolic_link(int parent, const char* name)
{
    const int error = errno;
    struct stat st;
    const bool link = fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    errno = error;
    return link;
}

} // namespace

int read_all(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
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

UniqueFd open_directory(int parent, const char* name)
{
    UniqueFd dir(openat(parent, name, kDirectoryOpenFlags));
    if (!dir && errno == ENOTDIR && is_symbolic_link(parent, name))
        errno = ELOOP;
    return dir;
}

} // namespace tandrel
