// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include "store/listener.h"
#include "store/writer.h"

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

// The one run of both programs, from the command line's paths to the exit
// status: loads the bond file and, in sync mode, syncs the store with
// `write`, telling `listener` what each step found. The table that holds
// the keys wipes itself on every way out.
ExitStatus run_job(const Arguments& arguments, UpdateWriter write, const RunListener& listener = {});

// A crash while keys are in memory must not write them into a core file,
// and no process of the same user may read our memory: both programs call
// this once, before they read the first key.
void forbid_core_dumps();

}  // namespace tandrel
