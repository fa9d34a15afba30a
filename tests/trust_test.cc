// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// A link key is a credential, so the bond file's keys count only if no one
// but root (or the user the programs run as) could have written the file or
// put another in its place. The real programs over a table of owners and
// modes of the file and of the directories above it, in both modes: where
// the file is refused, tandrel's status is 1 and the store stays byte for
// byte as it was; tandrel-explain predicts the status and names the
// component, its owner and mode. Giving files other owners needs root, as
// CI runs the tests.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

constexpr uid_t kUser = 1000;

void own(const std::string& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

void set_mode(const std::string& path, mode_t mode)
{
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A bond file, root's and 0600, in a directory below another, both root's
// and 0755, in a temporary directory of root's (0700, below the sticky
// /tmp); a store that knows the file's one device under an old key. The
// programs get the file by the path in bond_argument.
struct Layout : Scene {
    TempDir top;
    std::string above = top / "above";
    std::string dir = above + "/dir";
    std::string cwd;  // where they run, when not here

    Layout()
    {
        bond_path = dir + "/bond.rec";
        bond_argument = bond_path;
        write_bond = false;  // the cases change the file itself
        make_dirs(dir);
        set_mode(above, 0755);
        set_mode(dir, 0755);
        key(0, kDevice, kNewKey).bond.write_to(bond_path);
        add_info(kDevice, info_with_key(key_text(kOldKey)));
    }
};

// Runs in `dir` until it goes out of scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir)
    {
        if (dir.empty())
            return;
        EXPECT_NE(getcwd(saved_, sizeof saved_), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~WorkingDirectory()
    {
        if (saved_[0] != '\0') {
            EXPECT_EQ(chdir(saved_), 0);
        }
    }

private:
    char saved_[4096] = "";
};

struct Case {
    const char* name;
    std::function<void(Layout&)> prepare;
    // What tandrel-explain's line about the bond file says; for a refused
    // file the status is 1 in both modes, else 0 and the key is installed.
    bool refused;
    std::function<std::string(const Layout&)> says;
};

std::string refused_by(const std::string& component, const std::string& owner_mode, const std::string& who)
{
    return "refused: " + component + " (" + owner_mode + "): " + who + " may write it";
}

std::function<std::string(const Layout&)> file_refused(const char* owner_mode, const char* who)
{
    return [=](const Layout&) { return refused_by("the file", owner_mode, who); };
}

std::function<std::string(const Layout&)> dir_refused(std::string Layout::*dir, const char* owner_mode, const char* who)
{
    return [=](const Layout& l) { return refused_by("directory " + l.*dir, owner_mode, who); };
}

std::function<std::string(const Layout&)> says(const char* words)
{
    return [=](const Layout&) { return std::string(words); };
}

const char* const kValid = "valid: 1 occupied slot, 1 eligible";
const char* const kReadable = "group or others may read it (mode 0644), so other users can read the keys";

const Case kCases[] = {
    // The file itself.
    {"file root's, 0600", [](Layout&) {}, false, says(kValid)},
    {"file root's, 0644", [](Layout& l) { set_mode(l.bond_path, 0644); }, false, says(kReadable)},
    {"file root's, 0664, group 0", [](Layout& l) { set_mode(l.bond_path, 0664); }, false, says(kValid)},
    {"file root's, 0664, group 1000",
     [](Layout& l) {
         own(l.bond_path, 0, kUser);
         set_mode(l.bond_path, 0664);
     },
     true, file_refused("owner 0, group 1000, mode 0664", "group 1000")},
    {"file root's, 0666", [](Layout& l) { set_mode(l.bond_path, 0666); }, true,
     file_refused("owner 0, group 0, mode 0666", "anyone")},
    {"file root's, 0622", [](Layout& l) { set_mode(l.bond_path, 0622); }, true,
     file_refused("owner 0, group 0, mode 0622", "anyone")},
    {"file of uid 1000, 0600", [](Layout& l) { own(l.bond_path, kUser, kUser); }, true,
     file_refused("owner 1000, group 1000, mode 0600", "uid 1000")},
    // The directory that holds it.
    {"directory 0775, group 0", [](Layout& l) { set_mode(l.dir, 0775); }, false, says(kValid)},
    {"directory 0775, group 1000",
     [](Layout& l) {
         own(l.dir, 0, kUser);
         set_mode(l.dir, 0775);
     },
     true, dir_refused(&Layout::dir, "owner 0, group 1000, mode 0775", "group 1000")},
    {"directory 0777", [](Layout& l) { set_mode(l.dir, 0777); }, true,
     dir_refused(&Layout::dir, "owner 0, group 0, mode 0777", "anyone")},
    // Others may add names there, but neither rename nor remove root's.
    {"directory 1777, sticky", [](Layout& l) { set_mode(l.dir, 01777); }, false, says(kValid)},
    {"directory of uid 1000, 0755", [](Layout& l) { own(l.dir, kUser, kUser); }, true,
     dir_refused(&Layout::dir, "owner 1000, group 1000, mode 0755", "uid 1000")},
    // A directory further up: whoever may write it may replace the whole
    // directory below it.
    {"directory above, 0777", [](Layout& l) { set_mode(l.above, 0777); }, true,
     dir_refused(&Layout::above, "owner 0, group 0, mode 0777", "anyone")},
    // What is judged is where the file really is, not the path given.
    {"symbolic link on the path to a safe directory",
     [](Layout& l) {
         ASSERT_EQ(symlink(l.dir.c_str(), (l.top / "link").c_str()), 0);
         l.bond_argument = l.top / "link/bond.rec";
     },
     false, says(kValid)},
    {"symbolic link on the path to a directory of mode 0777",
     [](Layout& l) {
         set_mode(l.dir, 0777);
         ASSERT_EQ(symlink(l.dir.c_str(), (l.top / "link").c_str()), 0);
         l.bond_argument = l.top / "link/bond.rec";
     },
     true, dir_refused(&Layout::dir, "owner 0, group 0, mode 0777", "anyone")},
    {"relative path",
     [](Layout& l) {
         l.cwd = l.dir;
         l.bond_argument = "bond.rec";
     },
     false, says(kValid)},
    {"relative path, directory above 0777",
     [](Layout& l) {
         set_mode(l.above, 0777);
         l.cwd = l.above;
         l.bond_argument = "dir/bond.rec";
     },
     true, dir_refused(&Layout::above, "owner 0, group 0, mode 0777", "anyone")},
    // Nothing to trust: nothing to do, as before.
    {"absent file in a directory of mode 0777",
     [](Layout& l) {
         set_mode(l.dir, 0777);
         ASSERT_EQ(unlink(l.bond_path.c_str()), 0);
     },
     false, says("absent: tandrel does nothing")},
};

TEST(BondFileWriters, OnlyRootsFilesBelowRootsDirectoriesCount)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Layout l;
        c.prepare(l);
        const bool absent = !exists(l.bond_path);
        const int want = c.refused ? 1 : 0;
        const std::string words = c.says(l);
        const WorkingDirectory in(l.cwd);

        l.check_mode = true;
        const RunResult check = l.run();
        EXPECT_EQ(l.predicted.status, want) << l.predicted.out;
        EXPECT_NE(l.predicted.out.find("bond file: " + l.bond_argument + ": "), std::string::npos) << l.predicted.out;
        EXPECT_NE(l.predicted.out.find(words), std::string::npos) << l.predicted.out;
        EXPECT_EQ(check.exit_status, want);

        l.check_mode = false;
        const Snapshot before = snapshot(l.store.root());
        const RunResult run = l.run();
        const Snapshot after = snapshot(l.store.root());
        EXPECT_EQ(run.exit_status, want);
        if (c.refused || absent) {
            EXPECT_EQ(after, before) << "the store changed";
            EXPECT_EQ(l.predicted.line("store: "), "") << "the store was opened:\n" << l.predicted.out;
        } else {
            EXPECT_EQ(read_file(l.info(kDevice)), info_with_key(key_text(kNewKey)));
        }
        // The keys are secrets: a word about readers whenever others may
        // read them, and only then.
        const bool readable = !absent && (snapshot(l.top.path()).at("above/dir/bond.rec").mode & 044) != 0;
        EXPECT_EQ(l.predicted.out.find("may read it") != std::string::npos, readable && !c.refused) << l.predicted.out;
    }
}

// Under the unit (PrivateUsers=yes), an owner the user namespace does not
// map shows as the overflow id, and is another user like any other.
TEST(BondFileWriters, AnOwnerTheNamespaceDoesNotMapIsRefused)
{
    if (!user_namespaces_available())
        GTEST_SKIP() << "this machine does not let root create a user namespace";
    Layout l;
    own(l.bond_path, kUser, kUser);
    set_mode(l.bond_path, 0644);  // so that root without capabilities may read it at all
    l.runner = as_the_unit_runs();
    const Snapshot before = snapshot(l.store.root());
    const RunResult run = l.run();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(l.predicted.status, 1);
    EXPECT_NE(l.predicted.out.find("refused: the file (owner 65534, group 65534, mode 0644): uid 65534 may write it "
                                   "(an owner this user namespace does not map shows as 65534)"),
              std::string::npos)
        << l.predicted.out;
    EXPECT_EQ(snapshot(l.store.root()), before);
}

// A user who runs the programs on files of their own keeps working: their
// own file below their own directory counts, another user's does not.
TEST(BondFileWriters, AsAUserTheirOwnFilesCount)
{
    Layout l;
    set_mode(l.top.path(), 0755);
    own(l.dir, kUser, kUser);
    own(l.bond_path, kUser, kUser);
    l.runner = {"/usr/bin/setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", "--"};
    l.check_mode = true;
    EXPECT_EQ(l.run().exit_status, 0);
    EXPECT_EQ(l.predicted.status, 0);

    own(l.bond_path, kUser + 1, kUser);
    set_mode(l.bond_path, 0644);
    EXPECT_EQ(l.run().exit_status, 1);
    EXPECT_EQ(l.predicted.status, 1);
    EXPECT_NE(l.predicted.out.find("uid 1001 may write it"), std::string::npos) << l.predicted.out;
}

}  // namespace
