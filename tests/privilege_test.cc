// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The unit runs tandrel as root with no capabilities, in a user namespace
// that maps only root, and then tandrel-explain the same way to say why a
// run failed. Stores whose update such a root is refused, run as the unit
// runs the programs: tandrel's status, tandrel-explain's prediction of it
// and of the reason, and an info left as it was. The control case, where
// everything is root's, is updated under every runner.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

constexpr uid_t kUser = 1000;

// One device whose root-owned info, of mode 0644, holds an old key.
struct Store : Scene {
    std::string dir = device_dir(kDevice);
    std::string info = add_info(kDevice, info_with_key(key_text(kOldKey)), 0644);

    Store() { key(0, kDevice, kNewKey); }
};

// What a run under one runner must end with: the status, and what the
// companion's line for the device holds.
struct Expected {
    int status;
    const char* says;
};

struct Case {
    const char* name;
    void (*prepare)(Store&);
    // As the test runs (root with every capability), without capabilities,
    // in a root-only user namespace, both (as the unit runs), and with
    // CAP_CHOWN alone.
    Expected want[5];
};

void own(const std::string& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
}

// Another user's device directory that anyone may enter and read, but only
// its owner write to.
void give_dir_away(Store& s)
{
    own(s.dir, kUser, kUser);
    ASSERT_EQ(chmod(s.dir.c_str(), 0755), 0);
}

const char* const kUpdated = "would be updated";
const char* const kNoGroup =
    "cannot give info its owner 0:1000 without CAP_CHOWN: info would stay as it is; its backup "
    "info.before-tandrel would be created first";
const char* const kUnmapped =
    "cannot give info its owner 0:65534: this user namespace does not map its owner or group";
const char* const kNoCreate = "cannot create files in its directory: Permission denied: the update would stop";
// What the daemon, root without the capability to override permissions,
// could not read: tandrel refuses before it writes anything. Without that
// capability tandrel cannot read such a file either, unless others may.
const char* const kOwnerUnreadable = "info is owned by uid 1000: the daemon could not read the new file";
const char* const kUnmappedUnreadable = "info is owned by uid 65534: the daemon could not read the new file";
const char* const kModeUnreadable = "info has mode 0200: the daemon could not read the new file";
const char* const kCurrentUnreadable = "holds the new key, but the daemon cannot read it";
const char* const kNoRead = "error: its info: Permission denied";

void set_mode(const std::string& path, mode_t mode)
{
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

const Case kCases[] = {
    {"everything root's", [](Store&) {},
     {{0, kUpdated}, {0, kUpdated}, {0, kUpdated}, {0, kUpdated}, {0, kUpdated}}},
    // The new info keeps its owner and only the owner's permissions, so the
    // daemon could read it only were it root's; under any runner the info
    // is left as it is, with no backup.
    {"info of another owner, 0644", [](Store& s) { own(s.info, kUser, kUser); },
     {{1, kOwnerUnreadable}, {1, kOwnerUnreadable}, {1, kUnmappedUnreadable}, {1, kUnmappedUnreadable},
      {1, kOwnerUnreadable}}},
    {"info of another owner, 0600",
     [](Store& s) {
         own(s.info, kUser, kUser);
         set_mode(s.info, 0600);
     },
     {{1, kOwnerUnreadable}, {1, kNoRead}, {1, kNoRead}, {1, kNoRead}, {1, kNoRead}}},
    {"info of another owner, 0600, key already current",
     [](Store& s) {
         write_file(s.info, info_with_key(key_text(kNewKey)), 0600);
         own(s.info, kUser, kUser);
     },
     {{1, kCurrentUnreadable}, {1, kNoRead}, {1, kNoRead}, {1, kNoRead}, {1, kNoRead}}},
    // Root's but not readable by root: only the capability to override
    // permissions lets tandrel read it at all.
    {"info of root, 0200", [](Store& s) { set_mode(s.info, 0200); },
     {{1, kModeUnreadable}, {1, kNoRead}, {1, kModeUnreadable}, {1, kNoRead}, {1, kNoRead}}},
    // Root's with another group: the new info is root's 0600, which the
    // daemon reads. Giving it that group takes CAP_CHOWN.
    {"info of another group, 0640",
     [](Store& s) {
         own(s.info, 0, kUser);
         set_mode(s.info, 0640);
     },
     {{0, kUpdated}, {1, kNoGroup}, {1, kUnmapped}, {1, kUnmapped}, {0, kUpdated}}},
    {"device directory of another owner", give_dir_away,
     {{0, kUpdated}, {1, kNoCreate}, {1, kNoCreate}, {1, kNoCreate}, {1, kNoCreate}}},
    {"device directory of another owner, backup already made",
     [](Store& s) {
         write_file(s.dir + "/info.before-tandrel", read_file(s.info), 0600);
         give_dir_away(s);
     },
     {{0, kUpdated}, {1, kNoCreate}, {1, kNoCreate}, {1, kNoCreate}, {1, kNoCreate}}},
    // Root's, but not writable even by root: only the capability to
    // override permissions lets root in, and in the namespace that holds
    // for root's own files.
    {"device directory read-only to its owner, root",
     [](Store& s) { ASSERT_EQ(chmod(s.dir.c_str(), 0555), 0); },
     {{0, kUpdated}, {1, kNoCreate}, {0, kUpdated}, {1, kNoCreate}, {1, kNoCreate}}},
};

TEST(Privileges, TheCompanionPredictsEveryRefusalAsTheUnitRunsThem)
{
    if (!user_namespaces_available())
        GTEST_SKIP() << "this machine does not let root create a user namespace";
    const Runner only_chown = {"/usr/bin/setpriv", "--bounding-set=-all,+chown", "--inh-caps=-all", "--"};
    const Runner runners[5] = {{}, without_capabilities(), in_root_only_user_namespace(), as_the_unit_runs(),
                               only_chown};
    const char* const runner_names[5] = {"with every capability", "without capabilities",
                                         "in a root-only user namespace", "as the unit runs", "with CAP_CHOWN alone"};
    for (const Case& c : kCases) {
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(std::string(c.name) + ", " + runner_names[r]);
            const Expected& want = c.want[r];
            Store s;
            c.prepare(s);
            s.runner = runners[r];
            const Snapshot before = snapshot(s.store.root());

            const RunResult run = s.run();
            const Snapshot after = snapshot(s.store.root());

            EXPECT_EQ(run.exit_status, want.status);
            const std::string line = s.predicted.line("device " + kDeviceText + ": ");
            EXPECT_NE(line.find(want.says), std::string::npos) << s.predicted.out;
            const std::string info_path = s.info.substr(s.store.root().size() + 1);
            if (want.status != 0) {
                EXPECT_TRUE(after.at(info_path) == before.at(info_path)) << "info changed";
            }
        }
    }
}

}  // namespace
