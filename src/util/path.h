// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>

namespace tandrel {

// The two halves of a path the user gave: the directory that holds what it
// names (everything up to the last '/', "/" for a name right below the
// root, "." for a bare name) and the name there ("." for a path that ends
// in '/', which then names the directory itself).
// Writes the directory part into `dir`: 0, or -ENAMETOOLONG.
int holding_dir_of(const char* path, char (&dir)[PATH_MAX]);
const char* last_name_of(const char* path);

}  // namespace tandrel
