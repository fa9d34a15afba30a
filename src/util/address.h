// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tandrel {

inline constexpr size_t kAddressBytes = 6;
// "66:55:44:33:22:11" and its NUL: the form in which the store names adapter
// and device directories.
inline constexpr size_t kAddressTextSize = 18;

// Writes the text of six address bytes held least significant first (as the
// kernel and the bond record file hold them), most significant byte first.
void format_device_address(std::span<const uint8_t, kAddressBytes> address, std::span<char, kAddressTextSize> text);

}  // namespace tandrel
