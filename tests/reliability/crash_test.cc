// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// A crash at every file-system call of an update: the program is killed as
// the call arrives, before it runs. Whatever it leaves, every info file must
// be whole (old or new), every backup must hold the oldest content, and one
// undisturbed run must then finish the job exactly as if nothing had happened.

#include <signal.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scene.h"

namespace tandrel::test::reliability {
namespace {

std::string with_pid(std::string name, pid_t from, pid_t to)
{
    const std::string old_part = ".tandrel-" + std::to_string(from) + "-";
    if (name.rfind(old_part, 0) == 0)
        name = ".tandrel-" + std::to_string(to) + "-" + name.substr(old_part.size());
    return name;
}

// The temporary files a crash at `kill_at` must leave: those whose creation
// ran (it came before the crash point) and that were neither renamed nor
// removed before it. Names are those of the crashed process. `linked`: those
// of them already given the backup's name by a hard link, so that they are
// a second name of the backup.
std::set<std::string> expected_leftovers(const Scene& scene, const RunResult& reference,
                                         int kill_at, pid_t crashed, std::set<std::string>& linked)
{
    std::set<std::string> left;
    for (const TracedCall& c : reference.trace) {
        if (c.position == 0 || c.position >= kill_at || c.injected_error != 0 || device_of(scene, c) < 0)
            continue;
        const std::string name = relative(scene, c.fd_path) + "/" + with_pid(c.path, reference.pid, crashed);
        if (c.call == "openat" && (c.flags & O_CREAT))
            left.insert(name);
        if (c.call == "linkat" && c.path2 == "info.before-tandrel")
            linked.insert(name);
        if (c.call == "renameat" || c.call == "renameat2" || c.call == "unlinkat") {
            left.erase(name);
            linked.erase(name);
        }
    }
    return left;
}

// Crashes a three-device update at each of its file-system calls in turn,
// on a file system as `file_system` sets it up.
void crash_at_every_call(const RunOptions& file_system, int linked_backups)
{
    Scene reference;
    const Snapshot initial = snapshot(reference.store.root());
    RunOptions traced = file_system;
    traced.trace = true;
    const RunResult undisturbed = reference.run(traced);
    ASSERT_EQ(undisturbed.exit_status, 0);
    const Snapshot finished = snapshot(reference.store.root());
    for (const Device& d : reference.devices) {
        ASSERT_EQ(read_file(reference.info(d)), d.new_info);
        ASSERT_EQ(read_file(reference.backup(d)), d.oldest);
    }
    const int calls = undisturbed.fs_calls;
    // Bond file, store directories, and per device at least the read, the
    // new file's creation, writing, syncing and renaming.
    ASSERT_GT(calls, 3 * 12);

    int crashes = 0;
    int second_names_taken = 0;
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("crash as call " + std::to_string(k) + " arrives: " +
                     describe(undisturbed.trace[static_cast<size_t>(
                         std::find_if(undisturbed.trace.begin(), undisturbed.trace.end(),
                                      [k](const TracedCall& c) { return c.position == k; }) -
                         undisturbed.trace.begin())]));
        Scene scene;
        RunOptions crash = file_system;
        crash.kill_at = k;
        const RunResult dead = scene.run(crash);
        ASSERT_TRUE(dead.killed_at_call);
        ASSERT_EQ(dead.term_signal, SIGKILL);
        ++crashes;

        const Snapshot after_crash = snapshot(scene.store.root());
        for (int i = 0; i < kDevices; ++i) {
            const Device& d = scene.devices[static_cast<size_t>(i)];
            SCOPED_TRACE("device " + address_text(d.address));
            const bool new_info = renamed_before(reference, undisturbed, i, "info", k);
            ASSERT_TRUE(exists(scene.info(d))) << "info missing";
            EXPECT_EQ(read_file(scene.info(d)), new_info ? d.new_info : d.old_info);
            const bool backup = d.had_backup ||
                                renamed_before(reference, undisturbed, i, "info.before-tandrel", k);
            EXPECT_EQ(exists(scene.backup(d)), backup);
            if (exists(scene.backup(d))) {
                EXPECT_EQ(read_file(scene.backup(d)), d.oldest);
            }
        }
        const std::vector<std::string> left = temporary_files(after_crash);
        std::set<std::string> linked;
        const std::set<std::string> allowed = expected_leftovers(reference, undisturbed, k, dead.pid, linked);
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), allowed);
        for (const std::string& path : left) {
            // Created, maybe written, never renamed: empty or one whole file.
            const std::string& content = after_crash.at(path).content;
            bool whole = content.empty();
            for (const Device& d : scene.devices)
                whole = whole || content == d.old_info || content == d.new_info;
            EXPECT_TRUE(whole) << path << " holds " << content.size() << " bytes";
            EXPECT_EQ(after_crash.at(path).mode, 0600u) << path;
        }

        // The next run finishes the job and leaves the dead run's files
        // alone, except a second name of a backup: that one it removes, and
        // takes the backup.
        const RunResult again = scene.run(file_system);
        EXPECT_EQ(again.exit_status, 0);
        Snapshot after = snapshot(scene.store.root());
        for (const std::string& path : left) {
            auto found = after.find(path);
            if (linked.count(path) != 0) {
                EXPECT_EQ(found, after.end()) << path << ", a second name of the backup, was kept";
                ++second_names_taken;
                continue;
            }
            ASSERT_NE(found, after.end()) << path << " of the dead run was removed";
            EXPECT_EQ(found->second, after_crash.at(path)) << path << " of the dead run was changed";
            after.erase(found);
        }
        EXPECT_EQ(after, finished);
        if (::testing::Test::HasFatalFailure() || (::testing::Test::HasFailure() && crashes > 3))
            break;
    }
    EXPECT_EQ(crashes, calls);
    // Where the backups are named by a hard link, a crash as the temporary
    // name goes leaves that name as a second link of the backup, once per
    // device that makes one.
    EXPECT_EQ(second_names_taken, linked_backups);
    std::printf("crash points tried: %d of %d; second names of a backup taken: %d\n", crashes, calls,
                second_names_taken);
    EXPECT_NE(initial, finished);
}

TEST(CrashPoints, EveryFileSystemCallOfAThreeDeviceUpdate)
{
    crash_at_every_call({}, 0);
}

// The backups are then named by a hard link and the temporary name removed
// after it: a crash between the two leaves the temporary beside a complete
// backup, as its second name, and the next run removes that name and takes
// the backup. The no-replace rename fails with EINVAL here; "not supported" and
// "unknown to the kernel" lead to the very same calls (the sync tests run
// each of them to a finished update).
TEST(CrashPoints, EveryCallOnAFileSystemWithoutNoReplaceRename)
{
    RunOptions file_system;
    without_no_replace_rename(file_system);
    crash_at_every_call(file_system, kDevices - 1);
}

} // namespace
} // namespace tandrel::test::reliability
