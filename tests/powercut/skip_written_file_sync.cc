// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Linked into tandrel-nofsync in place of the real one: the power-cut
// harness's self-test needs a program that renames a file before its
// content is durable, to show that the harness catches exactly that.

#include "store/replace.h"

namespace tandrel {

int sync_written_file(int)
{
    return 0;
}

} // namespace tandrel
