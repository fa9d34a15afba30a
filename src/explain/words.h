// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// The words tandrel-explain says, one finding per line. Only this program
// turns the core's reasons into text, and all its words are in words.cc; the
// core only names steps and errors.

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "driver/run.h"
#include "store/sync.h"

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

// What loading the bond file at `path` into `table` found: why it was not
// loaded or was refused or rejected, or its occupied slots, each with
// whether it is eligible.
void say_load(const char* path, const BondLoad& load, const KeyTable& table, const ComponentPlace& place);
// Each step of the sync, in words, as soon as its result is known: the walk
// to var/lib/bluetooth, the kernel's answer about the adapter, the
// adapter's directory, and each device as the device pass decides it.
extern const SyncListener kStepWords;
const char* status_words(ExitStatus status);

}  // namespace tandrel::explain
