#include "util/io.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>

namespace tandrel {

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

} // namespace tandrel
