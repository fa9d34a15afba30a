// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Sync mode of the real executable over temporary store trees, with the
// kernel's HCI interface emulated by the test supervisor. Tests that give
// files other owners need root, as CI runs them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

const std::string kProgram = TANDREL_BINARY;

std::string replace_key(std::string content, const std::string& from, const std::string& to)
{
    size_t at = content.find(from);
    EXPECT_NE(at, std::string::npos);
    return content.replace(at, from.size(), to);
}

mode_t mode_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct StoreCase {
    const char* name;
    std::function<void(Scene&)> prepare;
    HciConfig hci;
    int want_with_keys;
    int want_without_keys;
};

}  // namespace

// Everything that decides whether a store and a single adapter are there.
// Nothing in the store may change in any of these cases.
TEST(StoreAndAdapter, OutcomesBeforeAnyDevice)
{
    auto remove_below = [](const char* sub) {
        return [sub](Scene& s) { ASSERT_GT(std::filesystem::remove_all(s.store.root() + "/" + sub), 0u); };
    };
    // The root given as a symbolic link to the real one, with `suffix` after
    // it: trailing slashes must not make the open follow the link.
    auto root_through_link = [](const char* suffix) {
        return [suffix](Scene& s) {
            ASSERT_EQ(symlink(s.store.root().c_str(), (s.files / "link").c_str()), 0);
            s.root_argument = s.files / "link" + suffix;
        };
    };
    auto nothing = [](Scene&) {};
    HciConfig two_adapters{true, {kTestAdapter, {1, {1, 2, 3, 4, 5, 6}}}, 0, 0};
    const StoreCase cases[] = {
        {"root is a symlink", root_through_link(""), one_adapter(), 1, 1},
        {"root is a symlink, with a trailing slash", root_through_link("/"), one_adapter(), 1, 1},
        {"root is a symlink, with two trailing slashes", root_through_link("//"), one_adapter(), 1, 1},
        {"var missing", remove_below("var"), one_adapter(), 1, 1},
        {"lib missing", remove_below("var/lib"), one_adapter(), 1, 1},
        {"bluetooth missing", remove_below("var/lib/bluetooth"), one_adapter(), 1, 1},
        {"var is a symlink to a real directory",
         [](Scene& s) {
             std::string var = s.store.root() + "/var";
             ASSERT_EQ(rename(var.c_str(), (var + ".real").c_str()), 0);
             ASSERT_EQ(symlink("var.real", var.c_str()), 0);
         },
         one_adapter(), 1, 1},
        {"no Bluetooth in the kernel", nothing, HciConfig{false, {kTestAdapter}, 0, 0}, 1, 1},
        {"device list fails", nothing, HciConfig{true, {kTestAdapter}, -EIO, 0}, 1, 1},
        {"device info fails", nothing, HciConfig{true, {kTestAdapter}, 0, -ENODEV}, 1, 1},
        {"no adapter", nothing, HciConfig{true, {}, 0, 0}, 3, 0},
        {"two adapters", nothing, two_adapters, 3, 0},
        {"adapter with the zero address", nothing, HciConfig{true, {{0, {}}}, 0, 0}, 1, 1},
        {"adapter directory missing",
         [](Scene& s) { ASSERT_GT(std::filesystem::remove_all(s.store.adapter(kAdapterText)), 0u); },
         one_adapter(), 3, 0},
        {"adapter directory is a symlink",
         [](Scene& s) {
             std::string dir = s.store.adapter(kAdapterText);
             ASSERT_EQ(rename(dir.c_str(), (dir + ".real").c_str()), 0);
             ASSERT_EQ(symlink((kAdapterText + ".real").c_str(), dir.c_str()), 0);
         },
         one_adapter(), 1, 1},
    };
    for (const StoreCase& c : cases) {
        for (bool with_keys : {true, false}) {
            Scene scene;
            scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
            if (with_keys)
                scene.key(0, kDeviceA, kNewKey);
            else
                scene.bond.occupy(0);
            c.prepare(scene);
            Snapshot before = snapshot(scene.store.root());
            EXPECT_EQ(scene.status({c.hci}),
                      with_keys ? c.want_with_keys : c.want_without_keys)
                << c.name << (with_keys ? ", with keys" : ", without keys");
            EXPECT_EQ(snapshot(scene.store.root()), before) << c.name;
        }
    }
}

// A controller's address reads as zero until its set-up has read it; the
// program asks again every 100 ms for up to 10 s before it gives up. A
// healthy adapter is asked once. The supervisor answers each sleep at once
// and counts it, so these cases cost no time.
TEST(StoreAndAdapter, AnAdapterStillSettingUpIsWaitedFor)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        int unready_answers;
        int want;
        int want_info_calls;
        milliseconds want_wait;
    };
    const Case cases[] = {
        {"ready at once", 0, 0, 1, milliseconds(0)},
        {"address read after three answers", 3, 0, 4, milliseconds(300)},
        {"address never read", 1000, 1, 101, milliseconds(10000)},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.key(0, kDeviceA, kNewKey);
        scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
        const Snapshot before = snapshot(scene.store.root());
        RunOptions options{one_adapter()};
        options.hci.unready_info_answers = c.unready_answers;
        const RunResult result = scene.run(options);
        EXPECT_EQ(result.exit_status, c.want) << c.name;
        EXPECT_EQ(result.hci.dev_info_calls, c.want_info_calls) << c.name;
        EXPECT_EQ(result.sleeps, c.want_info_calls - 1) << c.name;
        EXPECT_EQ(result.sleep_time, c.want_wait) << c.name;
        if (c.want == 0)
            EXPECT_EQ(read_file(scene.info(kDeviceA)), info_with_key(key_text(kNewKey))) << c.name;
        else
            EXPECT_EQ(snapshot(scene.store.root()), before) << c.name;
    }
}

// The one test that lets the program's sleeps take their time: the whole
// wait for an address that never comes really lasts its 10 s, and asks for
// no more. The time it takes beyond that is the hundred round trips through
// the supervisor, which grows with the machine's load: a bound on it would
// test the machine.
TEST(StoreAndAdapter, TheWaitForAnAddressTakesItsTime)
{
    Scene scene;
    scene.key(0, kDeviceA, kNewKey);
    scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
    scene.bond.write_to(scene.bond_path);
    RunOptions options{one_adapter()};
    options.hci.unready_info_answers = 1000;
    options.real_sleeps = true;
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = run_supervised(kProgram, scene.arguments(), options);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.sleeps, 100);
    EXPECT_EQ(result.sleep_time, std::chrono::seconds(10));
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
}

TEST(StoreAndAdapter, TrailingSlashesOnARealRootAreIgnored)
{
    for (const char* suffix : {"/", "//"}) {
        Scene scene;
        scene.key(0, kDeviceA, kNewKey);
        scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
        scene.root_argument = scene.store.root() + suffix;
        EXPECT_EQ(scene.status(), 0) << suffix;
        EXPECT_EQ(read_file(scene.info(kDeviceA)), info_with_key(key_text(kNewKey))) << suffix;
    }
}

TEST(StoreAndAdapter, CheckModeNeverAsksForTheAdapter)
{
    Scene scene;
    scene.key(0, kDeviceA, kNewKey);
    scene.check_mode = true;
    RunResult result = scene.run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.hci.socket_calls, 0);
}

// Also as the unit runs it: a store that is all root's needs no capability.
TEST(DevicePass, ThreeKeysNotInStoreCurrentAndUpdated)
{
    for (const Runner& runner : {Runner{}, as_the_unit_runs()}) {
        SCOPED_TRACE(runner.empty() ? "as root" : "as the unit runs");
        Scene scene;
        scene.runner = runner;
        scene.key(0, kDeviceC, kNewKey).key(1, kDeviceB, key_from_seed(2)).key(2, kDeviceA, kNewKey);
        std::string current = info_with_key(key_text(key_from_seed(2)));
        std::string old = info_with_key(key_text(kOldKey));
        scene.add_info(kDeviceB, current);
        scene.add_info(kDeviceA, old);

        RunResult result = scene.run();
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.hci.dev_list_calls, 1);
        EXPECT_EQ(read_file(scene.info(kDeviceB)), current);
        EXPECT_FALSE(exists(scene.backup(kDeviceB))) << "a current file is left alone";
        EXPECT_EQ(read_file(scene.info(kDeviceA)), info_with_key(key_text(kNewKey)));
        EXPECT_EQ(read_file(scene.backup(kDeviceA)), old);
        EXPECT_FALSE(exists(scene.store.device(kAdapterText, address_text(kDeviceC))));
    }
}

// One key, one device in a given state: the status alone tells how it was
// counted, and a device that is not updated is never changed; the same as
// the unit runs it.
TEST(DevicePass, HowEachDeviceOutcomeIsCounted)
{
    const std::string old = info_with_key(key_text(kOldKey));
    std::string padded_64k = old + std::string(65536 - old.size() - 1, '#') + "\n";
    struct Case {
        const char* name;
        std::function<void(Scene&)> prepare;
        int want;
    };
    const Case cases[] = {
        {"device directory missing", [](Scene&) {}, 3},
        {"info missing",
         [](Scene& s) { make_dirs(s.store.device(kAdapterText, address_text(kDeviceA))); }, 3},
        {"info empty", [](Scene& s) { s.add_info(kDeviceA, ""); }, 1},
        {"info of 65537 bytes", [&](Scene& s) { s.add_info(kDeviceA, padded_64k + "x"); }, 1},
        {"two [LinkKey] sections",
         [&](Scene& s) { s.add_info(kDeviceA, old + "[LinkKey]\nKey=" + key_text(kOldKey) + "\nType=4\n"); }, 3},
        {"info is a symlink",
         [&](Scene& s) {
             std::string info = s.add_info(kDeviceA, old);
             ASSERT_EQ(rename(info.c_str(), (info + ".real").c_str()), 0);
             ASSERT_EQ(symlink("info.real", info.c_str()), 0);
         },
         1},
        {"info is a FIFO",
         [](Scene& s) {
             std::string dir = s.store.device(kAdapterText, address_text(kDeviceA));
             make_dirs(dir);
             ASSERT_EQ(mkfifo((dir + "/info").c_str(), 0600), 0);
         },
         1},
        {"info is a directory",
         [](Scene& s) { make_dirs(s.store.device(kAdapterText, address_text(kDeviceA)) + "/info"); }, 1},
        {"device directory is a symlink",
         [&](Scene& s) {
             s.store.add_info(kAdapterText, "real", old);
             ASSERT_EQ(symlink("real", s.store.device(kAdapterText, address_text(kDeviceA)).c_str()), 0);
         },
         1},
        {"device directory is a file",
         [](Scene& s) {
             make_dirs(s.store.adapter(kAdapterText));
             write_file(s.store.device(kAdapterText, address_text(kDeviceA)), "x");
         },
         1},
    };
    for (const Runner& runner : {Runner{}, as_the_unit_runs()}) {
        SCOPED_TRACE(runner.empty() ? "as root" : "as the unit runs");
        for (const Case& c : cases) {
            Scene scene;
            scene.runner = runner;
            scene.key(0, kDeviceA, kNewKey);
            make_dirs(scene.store.adapter(kAdapterText));
            c.prepare(scene);
            Snapshot before = snapshot(scene.store.root());
            EXPECT_EQ(scene.status(), c.want) << c.name;
            EXPECT_EQ(snapshot(scene.store.root()), before) << c.name;
        }
    }
}

TEST(DevicePass, InfoOfTheLargestSizeIsUpdated)
{
    Scene scene;
    scene.key(0, kDeviceA, kNewKey);
    std::string old = info_with_key(key_text(kOldKey));
    old += std::string(65536 - old.size() - 1, '#') + "\n";
    scene.add_info(kDeviceA, old);
    EXPECT_EQ(scene.status(), 0);
    EXPECT_EQ(read_file(scene.info(kDeviceA)), replace_key(old, key_text(kOldKey), key_text(kNewKey)));
}

// As root a directory's mode does not stop the open, so the device that
// cannot be opened is a file where its directory should be.
TEST(DevicePass, AFailingDeviceDoesNotStopTheOthers)
{
    Scene scene;
    scene.key(0, kDeviceB, kNewKey).key(1, kDeviceA, kNewKey);
    make_dirs(scene.store.adapter(kAdapterText));
    write_file(scene.store.device(kAdapterText, address_text(kDeviceB)), "not a directory");
    scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
    EXPECT_EQ(scene.status(), 1);
    EXPECT_EQ(read_file(scene.info(kDeviceA)), info_with_key(key_text(kNewKey)));
}

TEST(DevicePass, NoKeysWithOneAdapterIsNothingToDo)
{
    Scene scene;
    scene.bond.occupy(0);
    scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
    Snapshot before = snapshot(scene.store.root());
    EXPECT_EQ(scene.status(), 0);
    EXPECT_EQ(snapshot(scene.store.root()), before);
}

// Needs root: the file is given another group first (the daemon must still
// read it, so root stays its owner).
TEST(Replacement, BackupOnceThenOwnerModeAndEveryOtherByteKept)
{
    Scene scene;
    scene.key(0, kDeviceA, kNewKey);
    const std::string odd = std::string("# note\r\n[General]\r\nName=a\xFF\x01" "b\r\n\r\n[LinkKey]\r\nType=4\r\nKey=") +
                            key_text(kOldKey) + "\r\n[Tail]\r\nx=y";
    std::string info = scene.add_info(kDeviceA, odd, 0644);
    ASSERT_EQ(chown(info.c_str(), 0, 5678), 0);

    EXPECT_EQ(scene.status(), 0);
    std::string first = replace_key(odd, key_text(kOldKey), key_text(kNewKey));
    EXPECT_EQ(read_file(info), first);
    struct stat st;
    ASSERT_EQ(stat(info.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "only the owner's read and write bits survive";
    EXPECT_EQ(read_file(scene.backup(kDeviceA)), odd);
    EXPECT_EQ(mode_of(scene.backup(kDeviceA)), 0600u);

    // A second update keeps the backup of the oldest content.
    const LinkKey newer = key_from_seed(3);
    scene.bond = BondRecordBuilder();
    scene.key(0, kDeviceA, newer);
    EXPECT_EQ(scene.status(), 0);
    EXPECT_EQ(read_file(info), replace_key(odd, key_text(kOldKey), key_text(newer)));
    EXPECT_EQ(read_file(scene.backup(kDeviceA)), odd);
}

TEST(Replacement, NewModeIsTheOldMaskedNotTheUmask)
{
    struct Case {
        mode_t old_mode;
        mode_t umask;
        mode_t want;
    };
    const Case cases[] = {{0644, 022, 0600}, {0400, 022, 0400}, {0600, 0277, 0600}, {0444, 0, 0400}};
    for (const Case& c : cases) {
        Scene scene;
        scene.key(0, kDeviceA, kNewKey);
        std::string info = scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)), c.old_mode);
        mode_t saved = umask(c.umask);
        int status = scene.status();
        umask(saved);
        EXPECT_EQ(status, 0) << std::oct << c.old_mode;
        EXPECT_EQ(mode_of(info), c.want) << std::oct << c.old_mode << " with umask " << c.umask;
        EXPECT_EQ(read_file(info), info_with_key(key_text(kNewKey)));
    }
}

TEST(Replacement, ExistingBackupIsNeverRewritten)
{
    Scene scene;
    scene.key(0, kDeviceA, kNewKey);
    scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
    write_file(scene.backup(kDeviceA), "whatever was kept before", 0400);
    EXPECT_EQ(scene.status(), 0);
    EXPECT_EQ(read_file(scene.backup(kDeviceA)), "whatever was kept before");
    EXPECT_EQ(mode_of(scene.backup(kDeviceA)), 0400u);
    EXPECT_EQ(read_file(scene.info(kDeviceA)), info_with_key(key_text(kNewKey)));
}

TEST(Replacement, UntrustedBackupStopsTheUpdate)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    const Case cases[] = {
        {"symlink", [](const std::string& p) { ASSERT_EQ(symlink("info", p.c_str()), 0); }},
        {"dangling symlink", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent", p.c_str()), 0); }},
        {"directory", [](const std::string& p) { make_dirs(p); }},
        {"mode 0640", [](const std::string& p) { write_file(p, "old", 0640); }},
        {"mode 0601", [](const std::string& p) { write_file(p, "old", 0601); }},
        {"mode 0610", [](const std::string& p) { write_file(p, "old", 0610); }},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.key(0, kDeviceA, kNewKey);
        scene.add_info(kDeviceA, info_with_key(key_text(kOldKey)));
        c.plant(scene.backup(kDeviceA));
        Snapshot before = snapshot(scene.store.root());
        EXPECT_EQ(scene.status(), 1) << c.name;
        EXPECT_EQ(snapshot(scene.store.root()), before) << c.name;
    }
}

// A backup is info's old content, and what a restore copies back into
// info, only if no one but root or info's owner could have made or changed
// it, and it has no other name: else the device fails before anything is
// written. The one other name taken is tandrel's own, left beside the
// backup by a crash between its hard link and the removal of the temporary
// name (see BackupOnAFileSystemWithoutNoReplaceRename): it is removed and
// the backup kept. As root and as the unit runs the programs; the companion
// predicts each and says why. Needs root, as CI runs it.
TEST(Replacement, ABackupCountsOnlyIfRootsOrInfoOwnersWithOneName)
{
    const std::string old = info_with_key(key_text(kOldKey));
    const std::string kept = info_with_key(key_text(key_from_seed(9)));
    using Plant = std::function<void(const std::string& dir, const std::string& backup)>;
    auto link_as = [](const char* name) {
        return [name](const std::string& dir, const std::string& backup) {
            ASSERT_EQ(link(backup.c_str(), (dir + "/" + name).c_str()), 0) << name;
        };
    };
    auto both = [](Plant a, Plant b) {
        return [a, b](const std::string& dir, const std::string& backup) {
            a(dir, backup);
            b(dir, backup);
        };
    };
    auto give = [](uid_t uid, gid_t gid) {
        return [uid, gid](const std::string&, const std::string& backup) {
            ASSERT_EQ(chown(backup.c_str(), uid, gid), 0);
        };
    };
    const char* const kKept = "would be updated; its backup info.before-tandrel exists and is kept";
    const char* const kOthers = "error: info.before-tandrel is owned by uid 1000, neither root nor info's owner, so it "
                                "may not be info's old content: the update would stop";
    const char* const kOthersUnmapped = "error: info.before-tandrel is owned by uid 65534, neither root nor info's "
                                        "owner";
    const char* const kTwoLinks = "error: info.before-tandrel has 2 links: another name for it, not tandrel's own, so "
                                  "it may not be info's old content: the update would stop";
    struct Case {
        const char* name;
        Plant plant;
        bool taken;
        const char* says[2];  // as root; as the unit runs it
        std::vector<std::string> left;  // the device directory after a run that took it
    };
    const Case cases[] = {
        {"root's, one name", [](const std::string&, const std::string&) {}, true, {kKept, kKept},
         {"info", "info.before-tandrel"}},
        {"root's, group 1000", give(0, 1000), true, {kKept, kKept}, {"info", "info.before-tandrel"}},
        {"of uid 1000", give(1000, 1000), false, {kOthers, kOthersUnmapped}, {}},
        {"a second hard link beside it", link_as("copy"), false, {kTwoLinks, kTwoLinks}, {}},
        {"a second hard link in another directory", link_as("../elsewhere"), false, {kTwoLinks, kTwoLinks}, {}},
        {"a second hard link named almost as tandrel names its own", link_as(".tandrel-77-0.x"), false,
         {kTwoLinks, kTwoLinks}, {}},
        {"a second hard link, and tandrel's name on another file",
         [&](const std::string& dir, const std::string& backup) {
             write_file(dir + "/.tandrel-77-0", kept);
             link_as("copy")(dir, backup);
         },
         false, {kTwoLinks, kTwoLinks}, {}},
        {"three names, one of them tandrel's", both(link_as(".tandrel-77-0"), link_as("copy")), false,
         {"error: info.before-tandrel has 3 links", "error: info.before-tandrel has 3 links"}, {}},
        {"tandrel's own leftover second name", link_as(".tandrel-77-0"), true,
         {"exists and is kept, and .tandrel-77-0, tandrel's own second name for it left by a crash, removed",
          "exists and is kept, and .tandrel-77-0, tandrel's own second name for it left by a crash, removed"},
         {"info", "info.before-tandrel"}},
    };
    const bool unit = user_namespaces_available();
    for (const Case& c : cases) {
        for (int r = 0; r < (unit ? 2 : 1); ++r) {
            SCOPED_TRACE(std::string(c.name) + (r == 0 ? ", as root" : ", as the unit runs it"));
            Scene scene;
            scene.key(0, kDeviceA, kNewKey);
            const std::string info = scene.add_info(kDeviceA, old);
            const std::string dir = scene.device_dir(kDeviceA);
            write_file(scene.backup(kDeviceA), kept, 0600);
            c.plant(dir, scene.backup(kDeviceA));
            if (r == 1)
                scene.runner = as_the_unit_runs();
            const Snapshot before = snapshot(scene.store.root());

            const RunResult run = scene.run();
            EXPECT_EQ(run.exit_status, c.taken ? 0 : 1);
            EXPECT_EQ(scene.predicted.status, run.exit_status);
            EXPECT_NE(scene.predicted.line("device " + kDeviceText + ": ").find(c.says[r]), std::string::npos)
                << scene.predicted.out;
            if (c.taken) {
                EXPECT_EQ(read_file(info), info_with_key(key_text(kNewKey)));
                EXPECT_EQ(read_file(scene.backup(kDeviceA)), kept);
                EXPECT_EQ(list_dir(dir), c.left);
            } else {
                EXPECT_EQ(snapshot(scene.store.root()), before) << "the store changed";
            }
        }
    }
    if (!unit)
        GTEST_SKIP() << "ran as root only: this machine does not let root create a user namespace";
}

// Where the file system cannot rename without replacing (EINVAL, or not
// supported), the backup is named by a hard link instead; where that fails
// too, nothing changes. (A temporary name that cannot be removed after the
// link is in Faults.LinkFallbackThatCannotRemoveTheTemporaryFailsTheDevice.)
TEST(Replacement, BackupOnAFileSystemWithoutNoReplaceRename)
{
    const std::string old = info_with_key(key_text(kOldKey));
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        int want;
    };
    const Case cases[] = {
        {"no-replace rename refused", {{"renameat2", 1, -EINVAL}}, 0},
        {"no-replace rename unknown to the kernel", {{"renameat2", 1, -ENOSYS}}, 0},
        {"no-replace rename not supported", {{"renameat2", 1, -EOPNOTSUPP}}, 0},
        {"hard link refused too", {{"renameat2", 1, -EINVAL}, {"linkat", 1, -EPERM}}, 1},
        {"hard link finds the name taken", {{"renameat2", 1, -EINVAL}, {"linkat", 1, -EEXIST}}, 1},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.key(0, kDeviceA, kNewKey);
        std::string info = scene.add_info(kDeviceA, old, 0644);
        RunOptions options{one_adapter()};
        options.faults = c.faults;
        EXPECT_EQ(scene.status(options), c.want) << c.name;
        const std::string dir = scene.store.device(kAdapterText, address_text(kDeviceA));
        if (c.want == 0) {
            EXPECT_EQ(read_file(info), info_with_key(key_text(kNewKey))) << c.name;
            EXPECT_EQ(read_file(scene.backup(kDeviceA)), old) << c.name;
            EXPECT_EQ(mode_of(scene.backup(kDeviceA)), 0600u) << c.name;
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"info", "info.before-tandrel"})) << c.name;
        } else {
            EXPECT_EQ(read_file(info), old) << c.name;
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"info"}) << c.name;
        }
    }
}

TEST(Replacement, TemporaryNameCollisions)
{
    const std::string old = info_with_key(key_text(kOldKey));
    auto plant = [](Scene& s, int count) {
        std::string dir = s.store.device(kAdapterText, address_text(kDeviceA));
        return [dir, count](pid_t pid) {
            for (int i = 0; i < count; ++i)
                write_file(dir + "/.tandrel-" + std::to_string(pid) + "-" + std::to_string(i), "someone else's");
        };
    };

    // Attempt 0 taken: attempt 1 serves, the other file stays as it was.
    Scene one;
    one.key(0, kDeviceA, kNewKey);
    one.add_info(kDeviceA, old);
    pid_t child = 0;
    auto plant_one = plant(one, 1);
    one.bond.write_to(one.bond_path);
    RunResult result = run_supervised(kProgram, one.arguments(),
                                      {one_adapter(), [&](pid_t pid) { child = pid; plant_one(pid); }});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(one.info(kDeviceA)), info_with_key(key_text(kNewKey)));
    EXPECT_EQ(read_file(one.backup(kDeviceA)), old);
    std::string dir = one.store.device(kAdapterText, address_text(kDeviceA));
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{".tandrel-" + std::to_string(child) + "-0", "info",
                                                       "info.before-tandrel"}));
    EXPECT_EQ(read_file(dir + "/.tandrel-" + std::to_string(child) + "-0"), "someone else's");

    // All 100 taken: nothing changes, and no backup either, since it too
    // is written under a temporary name first.
    Scene all;
    all.key(0, kDeviceA, kNewKey);
    all.add_info(kDeviceA, old);
    all.bond.write_to(all.bond_path);
    result = run_supervised(kProgram, all.arguments(), {one_adapter(), plant(all, 100)});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(all.info(kDeviceA)), old);
    EXPECT_FALSE(exists(all.backup(kDeviceA)));
    EXPECT_EQ(list_dir(all.store.device(kAdapterText, address_text(kDeviceA))).size(), 101u);
}
