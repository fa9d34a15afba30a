// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "util/path.h"

#include <errno.h>
#include <string.h>

#include <cstddef>

namespace tandrel {

int holding_dir_of(const char* path, char (&dir)[PATH_MAX])
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
        return 0;
    }
    // For "/bond" the slash is itself the directory, so one character is kept; "a/b" keeps the "a"
    // before it.
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    // A length equal to the array's size would leave no room for the NUL.
    if (length >= sizeof dir)
        return -ENAMETOOLONG;
    memcpy(dir, path, length);
    dir[length] = '\0';
    return 0;
}

const char* last_name_of(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr)
        return path;
    return slash[1] != '\0' ? slash + 1 : ".";
}

}  // namespace tandrel
