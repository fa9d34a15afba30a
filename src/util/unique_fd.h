// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>
#include <unistd.h>

namespace tandrel {

// Owns one descriptor and closes it when it goes out of scope. Most closes
// cannot fail in a way we could act on, so the destructor ignores the result;
// the files we write are closed through close(), whose result is checked.
// Closing on scope exit leaves errno as it was, so a caller that returns
// early can still read the error of the call that failed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    void reset()
    {
        if (fd_ < 0)
            return;
        int saved = errno;
        ::close(release());
        errno = saved;
    }

    // Closes now: 0, or the close's negative errno.
    int close() { return ::close(release()) == 0 ? 0 : -errno; }

private:
    int fd_ = -1;
};

}  // namespace tandrel
