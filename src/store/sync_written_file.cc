// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <unistd.h>

#include "store/replace.h"

namespace tandrel {

int sync_written_file(int fd)
{
    return call_result(fsync(fd));
}

}  // namespace tandrel
