// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "util/address.h"

#include <stdio.h>

namespace tandrel {

void format_device_address(std::span<const uint8_t, kAddressBytes> address, std::span<char, kAddressTextSize> text)
{
    snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3], address[2],
             address[1], address[0]);
}

}  // namespace tandrel
