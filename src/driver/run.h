// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/sync.h"

namespace tandrel {

// Exit statuses: the program's whole report.
enum class ExitStatus : int { Done = 0, Failure = 1, Usage = 2, NothingApplied = 3 };

// The command line both programs take: exactly two arguments, "--check" and
// the bond file, or the bond file and the store root. Only the exact text
// "--check" selects check mode.
struct Arguments {
    bool usable;  // exactly two arguments
    const char* bond_path;
    const char* root;  // null in check mode
};
Arguments read_arguments(int argc, const char* const argv[]);

// Hears the load of the bond file, then each step of the sync; tandrel has
// none, tandrel-explain says each in words.
struct RunListener {
    void (*loaded)(const char* path, const BondLoad& load, const KeyTable& table);
    const SyncListener* sync;
};

// The one run of both programs, from the command line's paths to the exit
// status: loads the bond file and, in sync mode, syncs the store with
// `write`, telling `listener` (may be null) what each step found. The
// table that holds the keys wipes itself on every way out.
ExitStatus run_job(const Arguments& arguments, UpdateWriter write, const RunListener* listener = nullptr);

// A crash while keys are in memory must not write them into a core file,
// and no process of the same user may read our memory: both programs call
// this once, before they read the first key.
void forbid_core_dumps();

// tandrel itself: run_job with the writer that makes the updates.
ExitStatus run(int argc, const char* const argv[]);

}  // namespace tandrel
