// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// A fault at every position of every kind of call an update makes: the call
// fails with the chosen errno without running. Whatever fails, every info
// file stays whole, no temporary file of ours is left, a backup that exists
// holds the oldest content, the devices after the failing one are still
// updated, and the status tells whether everything was done.

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "scene.h"

namespace tandrel::test::reliability {
namespace {

// The undisturbed update every faulted one is compared with.
struct Reference {
    // `second_name`: the backup that exists has a second name of tandrel's
    // own, as a crash leaves it (Scene::leave_second_name_of_backup).
    explicit Reference(bool second_name = false)
    {
        if (second_name)
            scene.leave_second_name_of_backup();
        initial = snapshot(scene.store.root());
        RunOptions options;
        options.trace = true;
        run = scene.run(options);
        finished = snapshot(scene.store.root());
    }
    Scene scene;
    RunResult run;
    Snapshot initial;
    Snapshot finished;
};

// The nth call of a kind, as the fault counts them.
const TracedCall* nth_call(const RunResult& run, const std::string& kind, int nth)
{
    for (const TracedCall& c : run.trace)
        if (c.call == kind && (c.position > 0 || kind == "getpid") && --nth == 0)
            return &c;
    return nullptr;
}

bool is_temporary(const std::string& path)
{
    return path.find("/.tandrel-") != std::string::npos;
}

// The program's status when `call` fails with `error`, and why.
int expected_status(const TracedCall& call, int error)
{
    // A read or write cut short by a signal is simply repeated.
    if (error == -EINTR)
        return 0;
    // getpid cannot fail; what it answers only names the temporary files.
    if (call.call == "getpid")
        return 0;
    // Closing a descriptor we only read from, or a directory, cannot lose
    // anything; only the close of a file we wrote reports a write error.
    if (call.call == "close")
        return is_temporary(call.fd_path) ? 1 : 0;
    return 1;
}

struct Fixture {
    Reference ref;
    std::map<std::string, int> kinds;  // kind -> how many calls of it an update makes

    explicit Fixture(bool second_name = false) : ref(second_name)
    {
        for (const TracedCall& c : ref.run.trace)
            if (c.position > 0 || c.call == "getpid")
                ++kinds[c.call];
    }

    // Runs with `faults`; checks what every faulted run must show and
    // returns the run.
    RunResult run_faulted(Scene& scene, const std::vector<Fault>& faults, int want_status,
                          int failing_device, int position)
    {
        RunOptions options;
        options.trace = true;
        options.faults = faults;
        const RunResult run = scene.run(options);
        EXPECT_EQ(run.exit_status, want_status);

        // Each injected fault hit the call it was meant for.
        int injected = 0;
        for (const TracedCall& c : run.trace)
            injected += c.injected_error != 0;
        EXPECT_EQ(injected, static_cast<int>(faults.size())) << describe(run.trace);

        for (int i = 0; i < kDevices; ++i) {
            const Device& d = scene.devices[static_cast<size_t>(i)];
            SCOPED_TRACE("device " + address_text(d.address));
            if (!exists(scene.info(d))) {
                ADD_FAILURE() << "info missing";
                continue;
            }
            const std::string info = read_file(scene.info(d));
            bool is_new, has_backup;
            if (i != failing_device) {
                // Not the one that failed: done if the run got to the
                // devices at all, untouched if it failed before them.
                is_new = want_status == 0 || failing_device >= 0;
                has_backup = d.had_backup || is_new;
            } else {
                // The failing one: new only if the fault came after its
                // info was renamed (the directory's final sync), with a
                // backup if that was renamed before the fault.
                is_new = renamed_before(ref.scene, ref.run, i, "info", position);
                has_backup = d.had_backup ||
                             renamed_before(ref.scene, ref.run, i, "info.before-tandrel", position);
            }
            EXPECT_EQ(info, is_new ? d.new_info : d.old_info);
            EXPECT_EQ(exists(scene.backup(d)), has_backup);
            if (exists(scene.backup(d))) {
                EXPECT_EQ(read_file(scene.backup(d)), d.oldest);
            }
        }
        return run;
    }
};

TEST(Faults, EveryCallOfAnUpdateFailsInTurn)
{
    Fixture f;
    ASSERT_EQ(f.ref.run.exit_status, 0);
    // The kinds an update makes; unlinkat is only made after a failure and
    // is covered below.
    // The judgement of the bond file's writers reads ACLs, file systems
    // and mounts as well.
    for (const char* kind : {"openat", "fstat", "read", "newfstatat", "getpid", "write", "fsync",
                             "fchown", "fchmod", "close", "renameat2", "renameat", "getxattr", "fstatfs",
                             "statx"})
        EXPECT_GT(f.kinds[kind], 0) << kind;

    int tried = 0;
    for (const auto& [kind, count] : f.kinds) {
        for (int nth = 1; nth <= count; ++nth) {
            const TracedCall* call = nth_call(f.ref.run, kind, nth);
            ASSERT_NE(call, nullptr);
            std::vector<int> errors = {-EIO};
            if (kind == "write")
                errors.push_back(-ENOSPC);
            if (kind == "read" || kind == "write")
                errors.push_back(-EINTR);
            for (int error : errors) {
                SCOPED_TRACE(kind + " #" + std::to_string(nth) + " fails with " +
                             std::to_string(error) + ": " + describe(*call));
                const int want = expected_status(*call, error);
                const int device = want == 0 ? -1 : device_of(f.ref.scene, *call);
                Scene scene;
                f.run_faulted(scene, {{kind, nth, error}}, want, device, call->position);
                const Snapshot after = snapshot(scene.store.root());
                if (want == 0) {
                    EXPECT_EQ(after, f.ref.finished);
                } else if (device < 0) {
                    EXPECT_EQ(after, f.ref.initial) << "failed before any device, yet the store changed";
                }
                ++tried;
            }
        }
    }
    std::printf("faults tried: %d over %d call kinds\n", tried, static_cast<int>(f.kinds.size()));
    EXPECT_GT(tried, f.ref.run.fs_calls);
}

// Taking a backup's second name of tandrel's own: the device directory
// opened again and read, the name looked at, that descriptor closed, the
// name removed. A failure at any of these fails that device before anything
// of it is written, the second name staying with the backup; only the
// close of the descriptor that was read from cannot lose anything.
TEST(Faults, EveryCallOfTakingASecondNameOfTheBackupFailsInTurn)
{
    Fixture f(true);
    ASSERT_EQ(f.ref.run.exit_status, 0);
    const Device& d = f.ref.scene.devices[1];
    const std::string second_name = f.ref.scene.dir(d) + "/.tandrel-77-0";
    ASSERT_FALSE(exists(second_name)) << "the undisturbed run kept the second name";

    std::map<std::string, int> nth;
    bool searching = false;
    int tried = 0;
    for (const TracedCall& c : f.ref.run.trace) {
        if (c.position > 0)
            ++nth[c.call];
        if (device_of(f.ref.scene, c) == 1 && c.call == "openat" && c.path == ".")
            searching = true;
        if (!searching)
            continue;
        SCOPED_TRACE(c.call + " #" + std::to_string(nth[c.call]) + " fails: " + describe(c));
        const int want = expected_status(c, -EIO);
        Scene scene;
        scene.leave_second_name_of_backup();
        f.run_faulted(scene, {{c.call, nth[c.call], -EIO}}, want, want == 0 ? -1 : 1, c.position);
        if (want == 0) {
            EXPECT_EQ(snapshot(scene.store.root()), f.ref.finished);
        } else {
            EXPECT_TRUE(exists(scene.dir(scene.devices[1]) + "/.tandrel-77-0")) << "the second name went";
        }
        ++tried;
        if (c.call == "unlinkat")
            break;
    }
    // The open, the read that finds the name, its status, the close, the removal.
    EXPECT_EQ(tried, 5);
    std::printf("faults tried while taking a second name: %d\n", tried);
}

// When the removal of our temporary file fails too, that file is all that
// is left over, and the run reports the failure that caused the removal.
TEST(Faults, FailedRemovalAfterAFailureLeavesOnlyThatTemporaryFile)
{
    Fixture f;
    int tried = 0;
    for (const auto& [kind, count] : f.kinds) {
        for (int nth = 1; nth <= count; ++nth) {
            const TracedCall* call = nth_call(f.ref.run, kind, nth);
            // Faults that hit a temporary file once it exists and before it
            // has its final name: the program must then remove it.
            const bool on_temporary = is_temporary(call->fd_path) ||
                                      ((kind == "renameat" || kind == "renameat2") &&
                                       call->path.rfind(".tandrel-", 0) == 0);
            if (!on_temporary)
                continue;
            SCOPED_TRACE(kind + " #" + std::to_string(nth) + ": " + describe(*call));
            const int device = device_of(f.ref.scene, *call);
            Scene scene;
            const RunResult run = f.run_faulted(scene, {{kind, nth, -EIO}, {"unlinkat", 1, -EIO}}, 1,
                                                device, call->position);
            // The removal that failed was of the file the fault hit.
            std::string removed;
            for (const TracedCall& c : run.trace)
                if (c.call == "unlinkat" && c.injected_error != 0)
                    removed = relative(scene, c.fd_path) + "/" + c.path;
            const std::string dir = relative(scene, scene.dir(scene.devices[static_cast<size_t>(device)]));
            EXPECT_EQ(temporary_files(snapshot(scene.store.root())), std::vector<std::string>{removed});
            EXPECT_EQ(removed.rfind(dir + "/.tandrel-" + std::to_string(run.pid) + "-", 0), 0u) << removed;
            ++tried;
        }
    }
    // Per device, the new file's owner, mode, write, sync, close and rename,
    // and for the two without a backup the backup's write, sync, close and rename.
    EXPECT_EQ(tried, 3 * 6 + 2 * 4);
    std::printf("failed removals tried: %d\n", tried);
}

// Where the backup is named by a hard link, a temporary name that cannot be
// removed after the link fails that device: the new link is removed again,
// so the backup is never left under two names, and the temporary goes as
// after any failure. The other devices are still updated.
TEST(Faults, LinkFallbackThatCannotRemoveTheTemporaryFailsTheDevice)
{
    for (int error : {-EINVAL, -EOPNOTSUPP}) {
        SCOPED_TRACE("no-replace rename fails with " + std::to_string(error));
        Scene scene;
        RunOptions options;
        options.trace = true;
        without_no_replace_rename(options, error);
        options.faults.push_back({"unlinkat", 1, -EIO});
        const RunResult run = scene.run(options);
        EXPECT_EQ(run.exit_status, 1);

        // The first device, without a backup, is the one whose link it was.
        std::vector<std::string> removed;
        for (const TracedCall& c : run.trace)
            if (c.call == "unlinkat" && device_of(scene, c) == 0)
                removed.push_back(c.path + (c.injected_error != 0 ? " failed" : ""));
        const std::string temp = ".tandrel-" + std::to_string(run.pid) + "-0";
        EXPECT_EQ(removed, (std::vector<std::string>{temp + " failed", "info.before-tandrel", temp}));
        for (int i = 0; i < kDevices; ++i) {
            const Device& d = scene.devices[static_cast<size_t>(i)];
            SCOPED_TRACE("device " + address_text(d.address));
            EXPECT_EQ(read_file(scene.info(d)), i == 0 ? d.old_info : d.new_info);
            EXPECT_EQ(exists(scene.backup(d)), i != 0);
            if (i != 0) {
                EXPECT_EQ(read_file(scene.backup(d)), d.oldest);
            }
        }
        EXPECT_TRUE(temporary_files(snapshot(scene.store.root())).empty());
    }
}

// Runs that overlap may each take the other's temporary name, the backup's
// second one while it is named by a link, for a crash's leftover and remove
// it first. A name already gone is what either wanted: the device is
// updated and keeps its backup, never left without one.
TEST(Faults, ANameAnotherRunRemovedFirstIsNoFailure)
{
    struct Case {
        const char* name;
        bool leftover;       // the second name a crash left
        bool link_fallback;  // the backup named by a link
    } const cases[] = {
        {"our temporary name, once the backup has its link", false, true},
        {"a crash's leftover second name of the backup", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (c.leftover)
            scene.leave_second_name_of_backup();
        RunOptions options;
        options.trace = true;
        if (c.link_fallback)
            without_no_replace_rename(options);
        options.faults.push_back({"unlinkat", 1, -ENOENT});
        const RunResult run = scene.run(options);
        EXPECT_EQ(run.exit_status, 0);
        int injected = 0;
        for (const TracedCall& t : run.trace)
            injected += t.injected_error != 0 && t.call == "unlinkat" && t.path.rfind(".tandrel-", 0) == 0;
        EXPECT_EQ(injected, 1) << describe(run.trace);
        for (const Device& d : scene.devices) {
            SCOPED_TRACE("device " + address_text(d.address));
            EXPECT_EQ(read_file(scene.info(d)), d.new_info);
            EXPECT_EQ(exists(scene.backup(d)) ? read_file(scene.backup(d)) : "(no backup)", d.oldest);
        }
    }
}

// A link on the bond file's path is read to be followed: where that read
// fails, who may write the file cannot be judged, and nothing is installed.
TEST(Faults, ALinkOnTheBondFilesPathThatCannotBeReadRefusesTheFile)
{
    Scene scene;
    const std::string link = scene.files / "link";
    ASSERT_EQ(symlink(".", link.c_str()), 0);
    scene.bond_argument = link + "/bond";
    const Snapshot initial = snapshot(scene.store.root());
    RunOptions options;
    options.trace = true;
    options.faults = {{"readlinkat", 1, -EIO}};
    const RunResult run = scene.run(options);
    EXPECT_EQ(run.exit_status, 1);
    int injected = 0;
    for (const TracedCall& c : run.trace)
        injected += c.injected_error != 0 && c.call == "readlinkat";
    EXPECT_EQ(injected, 1) << describe(run.trace);
    EXPECT_EQ(snapshot(scene.store.root()), initial);
}

} // namespace
} // namespace tandrel::test::reliability
