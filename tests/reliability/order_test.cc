// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The order of the durable steps, read from the trace of a real update. A
// crash test only kills the process; what a power cut would keep is decided
// by which data and which names were synced before the next step began.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scene.h"

namespace tandrel::test::reliability {
namespace {

constexpr uint64_t kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Positions in the trace of one update, as indexes into it.
class Timeline {
public:
    explicit Timeline(const std::vector<TracedCall>& trace) : trace_(trace) {}

    using Test = std::function<bool(const TracedCall&)>;

    // First / last index in [from, to) whose call passes; -1 if none.
    int first(const Test& test, int from = 0, int to = -1) const
    {
        for (int i = from; i < end(to); ++i)
            if (test(at(i)))
                return i;
        return -1;
    }
    int last(const Test& test, int from = 0, int to = -1) const
    {
        for (int i = end(to) - 1; i >= from; --i)
            if (test(at(i)))
                return i;
        return -1;
    }
    int count(const Test& test, int from = 0, int to = -1) const
    {
        int n = 0;
        for (int i = from; i < end(to); ++i)
            n += test(at(i));
        return n;
    }
    const TracedCall& at(int i) const { return trace_[static_cast<size_t>(i)]; }

private:
    int end(int to) const { return to < 0 ? static_cast<int>(trace_.size()) : to; }
    const std::vector<TracedCall>& trace_;
};

Timeline::Test call_on(const std::string& kind, const std::string& fd_path)
{
    return [=](const TracedCall& c) { return c.call == kind && c.fd_path == fd_path; };
}

uint64_t bytes_written(const Timeline& t, const std::string& file, int from, int to)
{
    uint64_t total = 0;
    for (int i = from; i < to; ++i)
        if (t.at(i).call == "write" && t.at(i).fd_path == file)
            total += t.at(i).args[2];
    return total;
}

struct Temporary {
    std::string name;
    int created = -1, renamed = -1, first_write = -1, last_write = -1, synced = -1, closed = -1;
};

// Follows a temporary file of `dir` from its creation to the rename that
// gives it `target`, checking the steps every such file takes.
Temporary follow(const Timeline& t, const std::string& dir, const std::string& target, pid_t pid)
{
    Temporary tmp;
    tmp.renamed = t.first([&](const TracedCall& c) {
        return (c.call == "renameat" || c.call == "renameat2" || c.call == "linkat") && c.fd_path == dir &&
               c.fd2_path == dir && c.path2 == target && c.injected_error == 0;
    });
    if (tmp.renamed < 0) {
        ADD_FAILURE() << "no rename to " << target << " in " << dir;
        return tmp;
    }
    tmp.name = t.at(tmp.renamed).path;
    EXPECT_EQ(tmp.name.rfind(".tandrel-" + std::to_string(pid) + "-", 0), 0u) << tmp.name;
    const std::string file = dir + "/" + tmp.name;
    tmp.created = t.last(
        [&](const TracedCall& c) { return c.call == "openat" && c.fd_path == dir && c.path == tmp.name; },
        0, tmp.renamed);
    if (tmp.created < 0) {
        ADD_FAILURE() << tmp.name << " renamed but never created";
        return tmp;
    }
    EXPECT_EQ(t.at(tmp.created).flags, kCreateFlags) << describe(t.at(tmp.created));
    EXPECT_EQ(t.at(tmp.created).mode, 0600u) << describe(t.at(tmp.created));
    tmp.first_write = t.first(call_on("write", file), tmp.created, tmp.renamed);
    tmp.last_write = t.last(call_on("write", file), tmp.created, tmp.renamed);
    tmp.synced = t.last(call_on("fsync", file), tmp.created, tmp.renamed);
    tmp.closed = t.last(call_on("close", file), tmp.created, tmp.renamed);
    EXPECT_GE(tmp.first_write, 0) << tmp.name << " never written";
    EXPECT_GT(tmp.synced, tmp.last_write) << tmp.name << ": fsync after its last write";
    EXPECT_GT(tmp.closed, tmp.synced) << tmp.name << ": closed after its fsync";
    EXPECT_EQ(t.count(call_on("close", file), tmp.created, tmp.renamed), 1);
    EXPECT_EQ(t.count([&](const TracedCall& c) { return c.fd_path == file; }, tmp.closed + 1, tmp.renamed), 0)
        << tmp.name << " used after its close";
    EXPECT_GT(tmp.renamed, tmp.closed) << tmp.name << ": renamed once closed";
    return tmp;
}

// Checks the steps of one device's update and their order.
void check_device(const Timeline& t, const Scene& scene, const Device& d, const struct stat& old,
                  pid_t pid, bool no_replace_rename)
{
    SCOPED_TRACE("device " + address_text(d.address));
    const std::string dir = scene.dir(d);
    int new_file_may_start = 0;

    if (!d.had_backup) {
        const Temporary backup = follow(t, dir, "info.before-tandrel", pid);
        ASSERT_GE(backup.created, 0);
        if (no_replace_rename) {
            EXPECT_EQ(t.at(backup.renamed).call, "renameat2");
            EXPECT_EQ(t.at(backup.renamed).flags, static_cast<uint64_t>(RENAME_NOREPLACE))
                << "a backup must never replace one that is there";
        } else {
            // A hard link never replaces either; the temporary name goes
            // after it, before the directory is synced.
            EXPECT_EQ(t.at(backup.renamed).call, "linkat");
            const int removed = t.first(
                [&](const TracedCall& c) { return c.call == "unlinkat" && c.fd_path == dir && c.path == backup.name; },
                backup.renamed);
            EXPECT_GT(removed, backup.renamed) << "the backup's temporary name is never removed";
            EXPECT_LT(removed, t.first(call_on("fsync", dir), backup.renamed));
        }
        EXPECT_EQ(bytes_written(t, dir + "/" + backup.name, backup.created, backup.renamed), d.old_info.size())
            << "the backup is the whole old file";
        const int dir_synced = t.first(call_on("fsync", dir), backup.renamed);
        ASSERT_GE(dir_synced, 0) << "the backup's name is never synced";
        new_file_may_start = dir_synced + 1;
    } else {
        EXPECT_EQ(t.count([&](const TracedCall& c) { return c.path2 == "info.before-tandrel" && c.fd_path == dir; }), 0)
            << "an existing backup is renamed over";
    }

    const Temporary next = follow(t, dir, "info", pid);
    ASSERT_GE(next.created, 0);
    EXPECT_GE(next.created, new_file_may_start)
        << "the new info file is created before the backup is complete, named and synced";
    EXPECT_EQ(t.at(next.renamed).call, "renameat");
    const std::string file = dir + "/" + next.name;
    const int owner = t.first(call_on("fchown", file), next.created, next.renamed);
    const int mode = t.first(call_on("fchmod", file), next.created, next.renamed);
    ASSERT_GE(owner, 0) << "never given the old owner";
    ASSERT_GE(mode, 0) << "never given the old mode";
    EXPECT_LT(owner, next.first_write) << "owner set after content was written";
    EXPECT_LT(mode, next.first_write) << "mode set after content was written";
    EXPECT_EQ(t.at(owner).args[1], old.st_uid);
    EXPECT_EQ(t.at(owner).args[2], old.st_gid);
    EXPECT_EQ(t.at(mode).mode, old.st_mode & 0600);
    EXPECT_EQ(bytes_written(t, file, next.created, next.renamed), d.new_info.size());
    const int dir_synced = t.first(call_on("fsync", dir), next.renamed);
    ASSERT_GE(dir_synced, 0) << "the new name of info is never synced";
    EXPECT_LT(dir_synced, t.first(call_on("close", dir), next.renamed))
        << "directory closed before its fsync";
}

bool inside(const std::string& path, const std::string& dir)
{
    return path.rfind(dir + "/", 0) == 0;
}

void check_every_device(bool no_replace_rename)
{
    Scene scene;
    // The first device's info has another group and a mode that loses bits,
    // so that the trace shows both handed over (its owner stays root, so
    // that the daemon can read it).
    const Device& first = scene.devices[0];
    ASSERT_EQ(chown(scene.info(first).c_str(), 0, 5678), 0);
    ASSERT_EQ(chmod(scene.info(first).c_str(), 0640), 0);
    std::vector<struct stat> old(kDevices);
    for (int i = 0; i < kDevices; ++i)
        ASSERT_EQ(stat(scene.info(scene.devices[static_cast<size_t>(i)]).c_str(), &old[static_cast<size_t>(i)]), 0);

    RunOptions options;
    options.trace = true;
    if (!no_replace_rename)
        without_no_replace_rename(options);
    const RunResult run = scene.run(options);
    ASSERT_EQ(run.exit_status, 0);
    SCOPED_TRACE(describe(run.trace));
    const Timeline t(run.trace);
    for (int i = 0; i < kDevices; ++i)
        check_device(t, scene, scene.devices[static_cast<size_t>(i)], old[static_cast<size_t>(i)], run.pid,
                     no_replace_rename);
    EXPECT_EQ(read_file(scene.info(first)), first.new_info);
}

TEST(DurableOrder, EveryDeviceOfAnUpdate)
{
    check_every_device(true);
}

TEST(DurableOrder, EveryDeviceOnAFileSystemWithoutNoReplaceRename)
{
    check_every_device(false);
}

// What every call of an update may do, wherever it is: only the calls the
// design uses, every open refusing links and kept from child processes,
// everything below the root opened one name at a time relative to an open
// directory, info never opened for writing, no file created under any name
// but a temporary one, and nothing changed outside the adapter's directory.
TEST(DurableOrder, EveryCallStaysInsideTheStore)
{
    Scene scene;
    RunOptions options;
    options.trace = true;
    const RunResult run = scene.run(options);
    ASSERT_EQ(run.exit_status, 0);
    // The trace starts at the open of the root, where the walk along the
    // bond file's path starts. Before it, the static program makes no call
    // at all; only a dynamically linked one (the sanitizer build) has its
    // loader and runtime open and read theirs.
    if (!kSanitized) {
        EXPECT_EQ(run.calls_before_counting, 0) << "calls made before the bond file is opened";
    }
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.front().call, "openat");
    EXPECT_EQ(run.trace.front().path, "/");
    const std::string root = scene.store.root();
    const std::string adapter = scene.store.adapter(kAdapterText);
    // The judgement of who may write the bond file also reads each
    // component's ACL, file system and mount, and the links on its path.
    const std::set<std::string> design = {"openat", "fstat", "read", "newfstatat", "write", "fsync", "fchown",
                                          "fchmod", "close", "renameat", "renameat2", "unlinkat", "getpid",
                                          "getxattr", "fstatfs", "statx", "readlinkat"};
    const std::set<std::string> tables = {"/proc/self/mountinfo", "/run/mount/utab"};
    int opens = 0, changes = 0;
    bool in_store = false;
    for (const TracedCall& c : run.trace) {
        SCOPED_TRACE(describe(c));
        EXPECT_TRUE(design.count(c.call)) << "a call the design does not use";
        if (c.call == "openat") {
            ++opens;
            EXPECT_TRUE(c.flags & O_CLOEXEC);
            // The directories of the bond file's path, one name at a time
            // from the root, and those above the file, by "..": held only to
            // judge who may write them, so opened as a path that can be
            // neither read nor written, and all before the store.
            if (c.path == "/" || c.path == "..") {
                EXPECT_EQ(c.flags, static_cast<uint64_t>(O_PATH | O_DIRECTORY | O_CLOEXEC));
                EXPECT_FALSE(in_store) << "walked up from the bond file once in the store";
                continue;
            }
            if ((c.flags & O_PATH) != 0) {
                EXPECT_EQ(c.flags, static_cast<uint64_t>(O_PATH | O_NOFOLLOW | O_CLOEXEC));
                EXPECT_EQ(c.path.find('/'), std::string::npos) << "more than one name at a time";
                EXPECT_FALSE(in_store) << "walked the bond file's path once in the store";
                continue;
            }
            // The mount tables, read once, before the store.
            if (tables.count(c.path)) {
                EXPECT_EQ(c.flags, static_cast<uint64_t>(O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                EXPECT_FALSE(in_store);
                continue;
            }
            EXPECT_TRUE(c.flags & O_NOFOLLOW);
            in_store = in_store || c.path == root;
            const bool bond_file = c.path == "bond" && c.fd_path == scene.bond_dir();
            const bool given = bond_file || c.path == root;
            if (!given) {
                EXPECT_NE(c.fd, AT_FDCWD);
                EXPECT_TRUE(c.fd_path == root || inside(c.fd_path, root)) << "opened relative to a directory outside the store";
                EXPECT_EQ(c.path.find('/'), std::string::npos);
                EXPECT_NE(c.path, "..");
                EXPECT_NE(c.path, ".");
            }
            const bool writes = (c.flags & O_ACCMODE) != O_RDONLY || (c.flags & (O_CREAT | O_TRUNC));
            if (c.path == "info" || c.path == "info.before-tandrel" || given) {
                EXPECT_FALSE(writes) << "opened for writing";
            }
            if (writes) {
                EXPECT_EQ(c.flags, kCreateFlags) << "a file opened for writing must be new";
                EXPECT_EQ(c.path.rfind(".tandrel-", 0), 0u) << "created under a name not our own";
            }
        }
        if (c.call == "newfstatat") {
            EXPECT_TRUE(c.flags & AT_SYMLINK_NOFOLLOW);
        }
        for (const char* kind : {"write", "fsync", "fchown", "fchmod", "renameat", "renameat2", "unlinkat"}) {
            if (c.call != kind)
                continue;
            ++changes;
            EXPECT_TRUE(inside(c.fd_path, adapter)) << "changes something outside the store";
            if (c.fd2 != -1) {
                EXPECT_TRUE(inside(c.fd2_path, adapter)) << "renames outside the store";
            }
        }
        if (c.call == "renameat" || c.call == "renameat2") {
            EXPECT_EQ(c.path.rfind(".tandrel-", 0), 0u) << "renames a file not our own";
            EXPECT_EQ(c.fd_path, c.fd2_path) << "moves a file between directories";
        }
    }
    EXPECT_GT(opens, 3 * 3);
    EXPECT_GT(changes, 3 * 6);
}

} // namespace
} // namespace tandrel::test::reliability
