// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>

#include "bondfile/bond_file.h"

namespace tandrel::explain {

// Where the component of the bond file's path that a load names lies, for
// the words only: the real path of that directory (of the one that holds
// the file, for the file itself), "" when it cannot be named; and whether
// its file system gives every file its owner and mode from the mount
// options (FAT, exFAT, NTFS), so that only those can make it trusted.
struct ComponentPlace {
    const char* directory;
    bool mount_decides;
};

// Where the component of the bond file's path that a refused load names
// lies, found for the words only: the load judged the directories it had
// open, never a path, and nothing here changes its verdict. `directory`
// holds the name that the place points to.
ComponentPlace find_place(const char* bond_path, const BondLoad& load, char (&directory)[PATH_MAX]);

}  // namespace tandrel::explain
