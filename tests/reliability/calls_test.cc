// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The system calls tandrel makes per device stay at the floor of what an
// update must do: 22 for a first update (its backup written too), 16 when
// the backup is already there, 7 when the key is already current (among
// them the read that finds info's end where its status said), and one
// getpid per run. Read from the supervisor's trace, which sees every
// file-system call in the order it arrived, so the counts are exact.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "scene.h"

namespace tandrel::test::reliability {
namespace {

// The calls from the open of the device's directory to its last close (a
// second descriptor of it may be opened and closed meanwhile).
int calls_of_device(const Scene& scene, const RunResult& run, const Device& d)
{
    const std::string dir = scene.dir(d);
    const std::string adapter = scene.store.adapter(kAdapterText);
    size_t first = run.trace.size();
    int calls = -1;
    for (size_t i = 0; i < run.trace.size(); ++i) {
        const TracedCall& c = run.trace[i];
        if (first == run.trace.size()) {
            if (c.call == "openat" && c.fd_path == adapter && c.path == address_text(d.address))
                first = i;
            continue;
        }
        if (c.call == "close" && c.fd_path == dir)
            calls = static_cast<int>(i - first + 1);
    }
    if (calls < 0)
        ADD_FAILURE() << "no open and close of " << dir << "\n" << describe(run.trace);
    return calls;
}

int getpid_calls(const RunResult& run)
{
    int n = 0;
    for (const TracedCall& c : run.trace)
        n += c.call == "getpid";
    return n;
}

TEST(CallsPerDevice, StayAtTheFloor)
{
    Scene scene;
    RunOptions traced;
    traced.trace = true;
    const RunResult first = scene.run(traced);
    ASSERT_EQ(first.exit_status, 0);
    EXPECT_EQ(getpid_calls(first), 1);
    for (const Device& d : scene.devices) {
        const int calls = calls_of_device(scene, first, d);
        std::printf("%s: %d calls (%s)\n", address_text(d.address).c_str(), calls,
                    d.had_backup ? "update with a backup" : "first update");
        EXPECT_LE(calls, d.had_backup ? 16 : 22) << address_text(d.address);
        EXPECT_GT(calls, 0);
    }

    const RunResult again = scene.run(traced);
    ASSERT_EQ(again.exit_status, 0);
    EXPECT_EQ(getpid_calls(again), 1);
    for (const Device& d : scene.devices) {
        const int calls = calls_of_device(scene, again, d);
        std::printf("%s: %d calls (current)\n", address_text(d.address).c_str(), calls);
        EXPECT_LE(calls, 7) << address_text(d.address);
        EXPECT_GT(calls, 0);
    }
}

// A backup left with a second name of tandrel's own by a crash costs that
// device the search for the name and its removal, and nothing more: the
// directory opened again and read until the name turns up, the one name of
// ours looked at, that descriptor closed, the name removed.
TEST(CallsPerDevice, ASecondNameOfTheBackupCostsItsSearchAndRemoval)
{
    Scene scene;
    scene.leave_second_name_of_backup();
    RunOptions traced;
    traced.trace = true;
    const RunResult run = scene.run(traced);
    ASSERT_EQ(run.exit_status, 0);
    const Device& d = scene.devices[1];
    const int calls = calls_of_device(scene, run, d);
    std::printf("%s: %d calls (update with a backup and its second name)\n", address_text(d.address).c_str(), calls);
    EXPECT_LE(calls, 16 + 5) << describe(run.trace);
    int searches = 0;
    for (const TracedCall& c : run.trace)
        searches += c.call == "getdents64";
    EXPECT_EQ(searches, 1) << "a small directory is read in one call";
}

} // namespace
} // namespace tandrel::test::reliability
