#pragma once

#include <cstddef>
#include <cstdint>

namespace tandrel {

// "66:55:44:33:22:11" and its NUL: the form in which the store names adapter
// and device directories.
inline constexpr size_t kAddressTextSize = 18;

// Writes the text of six address bytes held least significant first (as the
// kernel and the bond record file hold them), most significant byte first.
void format_device_address(const uint8_t address[6], char text[kAddressTextSize]);

} // namespace tandrel
