// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// Runs tandrel-explain ahead of tandrel on the same arguments and checks what
// every explanation must hold: it writes nothing (no write-side call in the
// supervisor's trace, no change time moved in the store), it shows no key
// material, and what it predicts is what tandrel then does.

#include <string>
#include <vector>

#include "store_tree.h"
#include "supervisor.h"

namespace tandrel::test {

struct Explanation {
    int status = -1;
    std::string out;
    std::string err;

    // The first line of the output that starts with `prefix`, or "".
    std::string line(const std::string& prefix) const;
    // What it predicts for a device: "would be updated", "already current",
    // "not applicable", "not in the store" or "error"; "" when not named.
    std::string device(const std::string& address) const;
};

// A command line that runs the program after it with the rights it gets:
// empty for the test's own (root, every capability), or one of these.
using Runner = std::vector<std::string>;
// Root with no capabilities, as the unit's empty bounding set leaves it.
Runner without_capabilities();
// Root, with every capability, in a user namespace that maps only root.
Runner in_root_only_user_namespace();
// Both, as the unit runs tandrel (PrivateUsers=yes, no capabilities).
Runner as_the_unit_runs();
// Whether this machine lets the tests create user namespaces.
bool user_namespaces_available();

// LeakSanitizer, in the sanitizer build, searches the program for leaks as
// it exits: it opens and reads files under /proc and stops the program's
// threads. Those calls are not the program's own, yet they would be counted,
// faulted and judged as if they were, so the runs that are traced turn the
// leak search off; every other test of that build still makes it. Nothing
// changes for the static program, which has no such runtime.
void without_leak_search(RunOptions& options);

// Runs `program` through `runner` under the supervisor.
RunResult run_as(const Runner& runner, const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options);

// Runs tandrel-explain under the HCI emulator with `hci`, on `args` as tandrel
// would get them, checking the write-free and key-free rules. `store_root`
// (may be "") is the tree that must not change.
Explanation explain(const std::vector<std::string>& args, const HciConfig& hci, const std::string& store_root,
                    const Runner& runner = {});

// The same without the emulator, in `cwd`, for runs that never reach the
// adapter (check mode, bond file problems, usage).
Explanation explain_unsupervised(const std::vector<std::string>& args, const std::string& cwd = "");

// Checks tandrel's run against the prediction: the same status and, for each
// device named, a change of its info exactly where an update was predicted,
// and a new backup exactly where one was predicted.
// `adapter_dir` is the adapter's directory relative to the store root.
void expect_agreement(const Explanation& predicted, int status, const Snapshot& before, const Snapshot& after,
                      const std::string& adapter_dir);

}  // namespace tandrel::test
