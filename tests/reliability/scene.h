// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// The store every reliability test starts from: three devices whose keys all
// need installing, the middle one already holding a backup from an earlier
// run, and the program run on it under the watching supervisor, in the
// shared scene (tests/scene.h): tandrel-explain runs first wherever the run
// is one it can foresee, and no temporary file may be left unless the run
// is killed or a removal is made to fail.

#include <errno.h>

#include <string>
#include <vector>

#include "../scene.h"

namespace tandrel::test::reliability {

// The program under test; TANDREL_RELIABILITY_PROGRAM names another build,
// e.g. a deliberately broken one, to show that these tests catch its fault.
std::string program();
inline constexpr int kDevices = 3;

// Keys with no pattern, so that a hit in a memory search is never a table of
// the C library that happens to hold the same run of bytes.
LinkKey random_key(uint32_t seed);
std::vector<uint8_t> key_bytes(const LinkKey& key);

struct Device {
    Address address;
    LinkKey old_key;      // in its info file before the run
    LinkKey new_key;      // in the bond record file
    std::string old_info;
    std::string new_info;
    std::string oldest;   // what its backup must hold: its planted backup or old_info
    bool had_backup;
};

struct Scene : test::Scene {
    Scene();

    std::vector<Device> devices;

    // The program's first call on its own files opens the directory that
    // the bond file's path starts from ("/"): the calls are counted from
    // there on.
    std::string bond_dir() const { return files.path(); }
    std::string dir(const Device& d) const { return device_dir(d.address); }
    std::string info(const Device& d) const { return dir(d) + "/info"; }
    std::string backup(const Device& d) const { return dir(d) + "/info.before-tandrel"; }

    // Counts, faults and traces from the program's open of the bond file
    // on: whatever the dynamic loader and a sanitizer runtime do before the
    // program's main runs is not part of an update.
    RunResult run(RunOptions options = {});

    // Gives the backup of the device that has one a second name, as a crash
    // in the hard-link naming of a backup leaves it: a temporary name of
    // tandrel's, which the next run removes.
    std::string leave_second_name_of_backup();
};

// Whether the programs under test carry AddressSanitizer (the sanitizer
// build): they are then linked dynamically and carry its runtime.
inline constexpr bool kSanitized = TANDREL_SANITIZED;

// A file system that cannot rename without replacing (renameat2 with
// RENAME_NOREPLACE fails with EINVAL, or with EOPNOTSUPP), as some network
// and FUSE ones.
void without_no_replace_rename(RunOptions& options, int error = -EINVAL);

// Index of the device whose directory a traced call works in, or -1.
int device_of(const Scene& scene, const TracedCall& call);

// Path of `path` relative to the scene's store root.
std::string relative(const Scene& scene, const std::string& path);

// Whether the call of `run` that gives `device` its file `target` (a rename,
// or the hard link that stands in for one) ran before `position`.
bool renamed_before(const Scene& scene, const RunResult& run, int device, const std::string& target,
                    int position);

// One line per call, for failure messages.
std::string describe(const TracedCall& call);
std::string describe(const std::vector<TracedCall>& trace);

} // namespace tandrel::test::reliability
