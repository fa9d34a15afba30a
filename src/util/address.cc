#include "util/address.h"

#include <stdio.h>

namespace tandrel {

void format_device_address(const uint8_t address[6], char text[kAddressTextSize])
{
    snprintf(text, kAddressTextSize, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4],
             address[3], address[2], address[1], address[0]);
}

} // namespace tandrel
