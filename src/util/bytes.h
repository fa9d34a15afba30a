// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tandrel {

inline uint32_t load_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t load_le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline bool is_all_zero(std::span<const uint8_t> bytes)
{
    for (uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

// Zeroes a buffer in a way the compiler may not drop as a dead store.
void wipe(void* data, size_t size);

}  // namespace tandrel
