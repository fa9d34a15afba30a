// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// The scene every test that runs the real programs starts from: a store tree
// with the test adapter's directory, a bond record file beside it, and the
// runs of both programs on them. Each run of tandrel is preceded by
// tandrel-explain on the same tree, whose prediction must hold whenever the
// run is one it can foresee, and no run may leave a temporary file of its
// own in the store unless it was killed or a removal was made to fail.

#include <sys/types.h>

#include <string>
#include <vector>

#include "bond_record.h"
#include "explain_support.h"
#include "store_tree.h"
#include "supervisor.h"
#include "test_adapter.h"

namespace tandrel::test {

// The device most cases are about, the key the bond file brings for it and
// the old one its info holds.
inline constexpr Address kDevice = kDeviceA;
inline const std::string kDeviceText = "66:55:44:33:22:11";
inline const LinkKey kNewKey = key_from_seed(1);
inline const LinkKey kOldKey = key_from_seed(7);

struct Scene {
    Scene();

    StoreTree store;
    TempDir files;
    BondRecordBuilder bond;
    std::string bond_path = files / "bond";  // where the runs write `bond` first
    bool write_bond = true;                  // false: the file at bond_path is used as it is
    std::string bond_argument;               // the bond file as given to the programs, when not bond_path
    std::string root_argument;               // the store root as given, when not store.root()
    bool check_mode = false;                 // both programs get "--check" and the bond file alone
    Runner runner;                           // both programs run through it; empty: as the test runs
    std::string program;                     // the tandrel that runs: the build's own unless set
    Explanation predicted;                   // what tandrel-explain said before the last run

    Scene& key(size_t slot, const Address& device, const LinkKey& key);
    std::string device_dir(const Address& device) const;
    std::string info(const Address& device) const { return device_dir(device) + "/info"; }
    std::string backup(const Address& device) const { return device_dir(device) + "/info.before-tandrel"; }
    // Creates the device's directory and its info file.
    std::string add_info(const Address& device, const std::string& content, mode_t mode = 0600);

    // The programs' arguments.
    std::vector<std::string> arguments() const;

    // tandrel-explain, then tandrel, under the HCI emulator as `options`
    // says, with the checks above.
    RunResult run(RunOptions options = {one_adapter(), nullptr, 10000});
    int status(RunOptions options = {one_adapter(), nullptr, 10000}) { return run(options).exit_status; }

    // tandrel-explain alone, with the checks every explanation gets.
    Explanation explain(const HciConfig& hci = one_adapter());
};

// Paths, relative to the snapshot's root, of the files whose name starts
// with ".tandrel-": the names the programs write under before renaming.
std::vector<std::string> temporary_files(const Snapshot& tree);

}  // namespace tandrel::test
