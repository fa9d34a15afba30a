// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain/place.h"

#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>

#include "util/path.h"

namespace tandrel::explain {
namespace {

// File systems that keep no owner or mode per file: the mount options give
// every file and every directory the same ones. FAT (vfat and msdos) and
// exFAT have their kernel names; the two NTFS drivers' have none.
constexpr long kNtfsMagic = 0x5346544e;   // the older ntfs driver
constexpr long kNtfs3Magic = 0x7366746e;  // ntfs3

bool mount_decides_modes(const char* directory)
{
    struct statfs fs;
    if (statfs(directory, &fs) != 0)
        return false;
    const long type = static_cast<long>(fs.f_type);
    return type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC || type == kNtfsMagic || type == kNtfs3Magic;
}

// The real path of the directory `level` steps above the bond file at
// `path` (1: the one that holds it), as the path resolves now, into `name`
// ("" when it cannot be named).
void name_directory(const char* path, uint32_t level, char (&name)[PATH_MAX])
{
    char dir[PATH_MAX];
    if (holding_dir_of(path, dir) < 0 || realpath(dir, name) == nullptr) {
        name[0] = '\0';
        return;
    }
    for (uint32_t i = 1; i < level; ++i) {
        char* slash = strrchr(name, '/');
        slash[slash == name ? 1 : 0] = '\0';
    }
}

}  // namespace

ComponentPlace find_place(const char* bond_path, const BondLoad& load, char (&directory)[PATH_MAX])
{
    directory[0] = '\0';
    if (load.failure.step != LoadStep::Untrusted)
        return {directory, false};
    const TrustFinding& trust = load.trust;
    switch (trust.component.role) {
    case ComponentRole::File:
        name_directory(bond_path, 1, directory);
        break;
    case ComponentRole::Ancestor:
        name_directory(bond_path, trust.component.level, directory);
        break;
    case ComponentRole::OnPath:
        // Named as it is now, where it can be; else as the path reached it.
        if (realpath(trust.name, directory) == nullptr)
            snprintf(directory, sizeof directory, "%s", trust.name);
        break;
    case ComponentRole::Link:
    case ComponentRole::Mount:
        snprintf(directory, sizeof directory, "%s", trust.name);
        return {directory, false};
    }
    return {directory, directory[0] != '\0' && mount_decides_modes(directory)};
}

}  // namespace tandrel::explain
