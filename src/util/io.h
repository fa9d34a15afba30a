#pragma once

#include <cstddef>

namespace tandrel {

// Both move exactly n bytes (n > 0), repeating calls cut short by a signal.
// They return 0 when all n bytes moved, or a negative errno: the call's own,
// or -EIO at an end of file before n bytes (read_all) or for a write that
// moved nothing (write_all), where the call itself set none.
int read_all(int fd, void* buffer, size_t n);
int write_all(int fd, const void* buffer, size_t n);

} // namespace tandrel
