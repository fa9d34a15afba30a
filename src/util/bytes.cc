// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "util/bytes.h"

#include <string.h>

namespace tandrel {

void wipe(void* data, size_t size)
{
    explicit_bzero(data, size);
}

}  // namespace tandrel
