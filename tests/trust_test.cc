// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// A link key is a credential, so the bond file's keys count only if no one
// but root (or the user the programs run as) could have written the file or
// put another in its place. The real programs over a table of owners, modes
// and ACLs of the file and of the directories on its path and above it, of
// the links it follows and of the mounts it lies on, in both modes: where
// the file is refused, tandrel's status is 1 and the store stays byte for
// byte as it was; tandrel-explain predicts the status and names the
// component and who else may write it. Giving files other owners, ACLs and
// mounts needs root, as CI runs the tests.
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuse_server.h"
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

// An ACL entry: its tag (ACL_USER...), permission bits and id.
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id = 0;
};

constexpr uint16_t kRw = ACL_READ | ACL_WRITE;
constexpr uint16_t kRwx = ACL_READ | ACL_WRITE | ACL_EXECUTE;
constexpr uint16_t kRx = ACL_READ | ACL_EXECUTE;

void put_le(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// Sets the access ACL (or the default one) of `path` as setfacl would, in
// the kernel's layout; the kernel checks that layout as it takes it.
void set_acl(const std::string& path, std::initializer_list<AclEntry> entries,
             const char* name = "system.posix_acl_access")
{
    std::string value;
    put_le(value, 2, 4);  // the layout's version
    for (const AclEntry& e : entries) {
        put_le(value, e.tag, 2);
        put_le(value, e.perm, 2);
        put_le(value, e.id, 4);
    }
    ASSERT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << path << ": " << strerror(errno);
}

// The ACL a directory gets from "setfacl -m WHO:ID:rwx".
void grant_directory(const std::string& path, uint16_t tag, uint32_t id)
{
    if (tag == ACL_USER)
        set_acl(path,
                {{ACL_USER_OBJ, kRwx}, {ACL_USER, kRwx, id}, {ACL_GROUP_OBJ, kRx}, {ACL_MASK, kRwx}, {ACL_OTHER, kRx}});
    else
        set_acl(path, {{ACL_USER_OBJ, kRwx},
                       {ACL_GROUP_OBJ, kRx},
                       {ACL_GROUP, kRwx, id},
                       {ACL_MASK, kRwx},
                       {ACL_OTHER, kRx}});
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
    // Other places on the paths that cases give.
    std::string users = top / "users";    // a directory of uid 1000
    std::string shared = top / "shared";  // a sticky directory everyone may write
    std::string open = top / "open";      // a directory of mode 0777
    std::string link = top / "link";
    std::string mounted = top / "mounted disk";  // a mount point, its name escaped in the mount tables
    // Mounts a case made, undone before the directories go.
    std::unique_ptr<FuseMount> fuse;
    std::vector<std::string> mounts;
    // A mount point a case had to make outside the layout, removed after.
    std::string made_point;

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
    ~Layout()
    {
        fuse.reset();
        for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
            EXPECT_EQ(umount2(m->c_str(), MNT_DETACH), 0) << *m;
        // Unless this machine's libmount has put its table there meanwhile.
        if (!made_point.empty())
            rmdir(made_point.c_str());
    }
    // Names the bond file by a path through `place`, a link to its directory
    // or a directory holding one.
    void through(const std::string& path) { bond_argument = path + "/bond.rec"; }
    void link_from(const std::string& name, const std::string& target)
    {
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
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

// A component refused for its ACL, a link's owner, a mount: the words that
// name it and who else may write it.
std::function<std::string(const Layout&)> file_writer(const char* owner_mode, const char* writer)
{
    return [=](const Layout&) { return std::string("refused: the file (") + owner_mode + "): " + writer; };
}

std::function<std::string(const Layout&)> dir_writer(std::string Layout::*dir, const char* owner_mode,
                                                     const char* writer)
{
    return [=](const Layout& l) { return "refused: directory " + l.*dir + " (" + owner_mode + "): " + writer; };
}

// Re-creates the bond file as a copying tool does, with mode 0666 before
// the umask and the directory's default ACL.
void recreate_bond_file(Layout& l)
{
    const std::string content = read_file(l.bond_path);
    ASSERT_EQ(unlink(l.bond_path.c_str()), 0);
    const int fd = open(l.bond_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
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
    // An ACL: a named entry that may write, once the mask is applied, counts
    // as that user or group writing, though the mode shows group 0.
    {"file with an ACL entry for uid 1000",
     [](Layout& l) {
         set_acl(l.bond_path,
                 {{ACL_USER_OBJ, kRw}, {ACL_USER, kRw, kUser}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, kRw}, {ACL_OTHER, 0}});
     },
     true, file_writer("owner 0, group 0, mode 0660", "its ACL entry user:1000 lets uid 1000 write it")},
    {"file with an ACL entry for group 1000",
     [](Layout& l) {
         set_acl(l.bond_path,
                 {{ACL_USER_OBJ, kRw}, {ACL_GROUP_OBJ, 0}, {ACL_GROUP, kRw, kUser}, {ACL_MASK, kRw}, {ACL_OTHER, 0}});
     },
     true, file_writer("owner 0, group 0, mode 0660", "its ACL entry group:1000 lets group 1000 write it")},
    {"file made in a directory whose default ACL names uid 1000",
     [](Layout& l) {
         // The directory itself still shows 0755 and passes.
         set_acl(
             l.dir,
             {{ACL_USER_OBJ, kRwx}, {ACL_USER, kRwx, kUser}, {ACL_GROUP_OBJ, kRx}, {ACL_MASK, kRwx}, {ACL_OTHER, kRx}},
             "system.posix_acl_default");
         recreate_bond_file(l);
     },
     true, file_writer("owner 0, group 0, mode 0664", "its ACL entry user:1000 lets uid 1000 write it")},
    {"file whose ACL mask takes the write away",
     [](Layout& l) {
         set_acl(l.bond_path,
                 {{ACL_USER_OBJ, kRw}, {ACL_USER, kRw, kUser}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, 0}, {ACL_OTHER, 0}});
     },
     false, says(kValid)},
    {"file with an ACL entry for root",
     [](Layout& l) {
         set_acl(l.bond_path,
                 {{ACL_USER_OBJ, kRw}, {ACL_USER, kRw, 0}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, kRw}, {ACL_OTHER, 0}});
     },
     false, says("group or others may read it (mode 0660)")},
    // The mode's group bits are the mask then: the owning group's own entry
    // says whether it may write.
    {"file of group 1000 whose own ACL entry may only read",
     [](Layout& l) {
         own(l.bond_path, 0, kUser);
         set_acl(l.bond_path,
                 {{ACL_USER_OBJ, kRw}, {ACL_USER, kRw, 0}, {ACL_GROUP_OBJ, ACL_READ}, {ACL_MASK, kRw}, {ACL_OTHER, 0}});
     },
     false, says("group or others may read it (mode 0660)")},
    {"directory with an ACL entry for uid 1000", [](Layout& l) { grant_directory(l.dir, ACL_USER, kUser); }, true,
     dir_writer(&Layout::dir, "owner 0, group 0, mode 0775", "its ACL entry user:1000 lets uid 1000 write it")},
    {"directory above with an ACL entry for group 1000", [](Layout& l) { grant_directory(l.above, ACL_GROUP, kUser); },
     true,
     dir_writer(&Layout::above, "owner 0, group 0, mode 0775", "its ACL entry group:1000 lets group 1000 write it")},
    {"sticky directory with an ACL entry for uid 1000",
     [](Layout& l) {
         grant_directory(l.dir, ACL_USER, kUser);
         set_mode(l.dir, 01775);
     },
     false, says(kValid)},
    // Every directory the path passes through as given counts, the ones
    // that hold the links it follows too, and so does a link's owner where
    // the link's directory is sticky.
    {"symbolic link kept in a directory of uid 1000",
     [](Layout& l) {
         make_dirs(l.users);
         own(l.users, kUser, kUser);
         l.link_from(l.users + "/link", l.dir);
         l.through(l.users + "/link");
     },
     true, dir_refused(&Layout::users, "owner 1000, group 1000, mode 0755", "uid 1000")},
    {"symbolic link of uid 1000 in a sticky directory",
     [](Layout& l) {
         make_dirs(l.shared);
         set_mode(l.shared, 01777);
         l.link_from(l.shared + "/link", l.dir);
         own(l.shared + "/link", kUser, kUser);
         l.through(l.shared + "/link");
     },
     true,
     [](const Layout& l) {
         return "refused: the symbolic link " + l.shared +
                "/link in a sticky directory (owner 1000, group 1000, mode 0777): uid 1000 owns the link and may "
                "replace it";
     }},
    {"symbolic link of root's in a sticky directory",
     [](Layout& l) {
         make_dirs(l.shared);
         set_mode(l.shared, 01777);
         l.link_from(l.shared + "/link", l.dir);
         l.through(l.shared + "/link");
     },
     false, says(kValid)},
    {"symbolic link of uid 1000 in a directory of root's",
     [](Layout& l) {
         l.link_from(l.link, l.dir);
         own(l.link, kUser, kUser);
         l.through(l.link);
     },
     false, says(kValid)},
    {"relative link whose target passes through a directory of mode 0777",
     [](Layout& l) {
         make_dirs(l.open);
         set_mode(l.open, 0777);
         l.link_from(l.link, "open/../above/dir");
         l.through(l.link);
     },
     true, dir_refused(&Layout::open, "owner 0, group 0, mode 0777", "anyone")},
    {"path given through a directory of mode 0777 and back by ..",
     [](Layout& l) {
         make_dirs(l.open);
         set_mode(l.open, 0777);
         l.through(l.open + "/../above/dir");
     },
     true, dir_refused(&Layout::open, "owner 0, group 0, mode 0777", "anyone")},
    // Nothing to trust: nothing to do, as before.
    {"absent file in a directory of mode 0777",
     [](Layout& l) {
         set_mode(l.dir, 0777);
         ASSERT_EQ(unlink(l.bond_path.c_str()), 0);
     },
     false, says("absent: tandrel does nothing")},
};

// Runs both programs on the case's layout in both modes.
void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    Layout l;
    const bool failed_before = ::testing::Test::HasFatalFailure();
    c.prepare(l);
    if (!failed_before && ::testing::Test::HasFatalFailure())
        return;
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
    // The keys are secrets: a word about readers whenever others may read
    // them, and only then.
    struct stat st {};
    const bool readable = !absent && stat(l.bond_argument.c_str(), &st) == 0 && (st.st_mode & 044) != 0;
    EXPECT_EQ(l.predicted.out.find("may read it") != std::string::npos, readable && !c.refused) << l.predicted.out;
}

TEST(BondFileWriters, OnlyRootsFilesBelowRootsDirectoriesCount)
{
    for (const Case& c : kCases)
        check(c);
}

// A tmpfs at the layout's mount point, as a mount of a disk image.
void mount_image(Layout& l)
{
    make_dirs(l.mounted);
    ASSERT_EQ(mount("tandrel-image", l.mounted.c_str(), "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
    l.mounts.push_back(l.mounted);
    write_file(l.mounted + "/bond.rec", read_file(l.bond_path), 0600);
    l.through(l.mounted);
}

// Escapes a path as the mount tables write it.
std::string escaped(const std::string& path)
{
    std::string out;
    for (char ch : path) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\\') {
            char code[5];
            snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(ch));
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

// libmount's own table, holding `line`, in place of this machine's.
void record_mount(Layout& l, const std::string& line)
{
    const std::string records = "/run/mount";
    // A machine where nothing has used libmount since it booted has no such
    // directory yet.
    if (mkdir(records.c_str(), 0755) == 0)
        l.made_point = records;
    else
        ASSERT_EQ(errno, EEXIST) << strerror(errno);
    ASSERT_EQ(mount("tandrel-records", records.c_str(), "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
    l.mounts.insert(l.mounts.begin(), records);
    write_file(records + "/utab", line + "\n", 0644);
}

void serve_fuse(Layout& l, uid_t user_id, const std::string& source = "tandrel-fuse")
{
    make_dirs(l.mounted);
    const std::string content = read_file(l.bond_path);
    l.fuse = std::make_unique<FuseMount>(l.mounted, user_id, "bond.rec",
                                         std::vector<uint8_t>(content.begin(), content.end()), source);
    ASSERT_TRUE(l.fuse->mounted()) << l.fuse->error();
    l.through(l.mounted);
}

const Case kMountCases[] = {
    // A FUSE server says what every file holds and who owns it: one that a
    // user runs counts as that user writing.
    {"FUSE mount of uid 1001", [](Layout& l) { serve_fuse(l, 1001); }, true,
     [](const Layout& l) {
         return "refused: the mount at " + l.mounted +
                " (fuse, from tandrel-fuse): uid 1001 made this FUSE mount (user_id=1001)";
     }},
    {"FUSE mount of root's", [](Layout& l) { serve_fuse(l, 0); }, false, says(kValid)},
    // Its maker names its source too: a name that would clear the screen
    // and ring the bell reaches the terminal escaped.
    {"FUSE mount whose source holds control bytes", [](Layout& l) { serve_fuse(l, 1001, "tandrel\x1b[2J\afuse"); },
     true,
     [](const Layout& l) {
         return "refused: the mount at " + l.mounted +
                " (fuse, from tandrel\\x1B[2J\\x07fuse): uid 1001 made this FUSE mount (user_id=1001)";
     }},
    // An image that udisks mounted for a user keeps the owners the user gave
    // its files.
    {"mount that udisks made",
     [](Layout& l) {
         mount_image(l);
         record_mount(l, "ID=4321 SRC=tandrel-image TARGET=" + escaped(l.mounted) + " ROOT=/ OPTS=uhelper=udisks2");
     },
     true,
     [](const Layout& l) {
         return "refused: the mount at " + l.mounted + " (tmpfs, from tandrel-image): udisks made this mount";
     }},
    // A mount that udisks made elsewhere, say a desktop user's stick, tells
    // nothing of the bond file's path.
    {"mount that udisks made off the path",
     [](Layout& l) {
         mount_image(l);
         l.bond_argument = l.bond_path;
         record_mount(l, "ID=4321 SRC=tandrel-image TARGET=" + escaped(l.mounted) + " ROOT=/ OPTS=uhelper=udisks2");
     },
     false, says(kValid)},
    {"mount of the same image from fstab",
     [](Layout& l) {
         mount_image(l);
         record_mount(l, "ID=4321 SRC=other-image TARGET=" + escaped(l.mounted) + " ROOT=/ OPTS=uhelper=udisks2");
     },
     false, says(kValid)},
};

// Needs root and a mount namespace of its own, whose mounts no other
// process sees; only a machine without /dev/fuse skips it.
TEST(BondFileWriters, MountsAUserMadeCount)
{
    if (!fuse_available())
        GTEST_SKIP() << "this machine has no /dev/fuse";
    ASSERT_TRUE(in_private_mount_namespace()) << strerror(errno);
    for (const Case& c : kMountCases)
        check(c);
}

// Under the unit (PrivateUsers=yes), an id the user namespace does not map
// shows as the overflow id (an owner) or the undefined one (an ACL entry),
// and is another user like any other.
TEST(BondFileWriters, AnIdTheNamespaceDoesNotMapIsRefused)
{
    if (!user_namespaces_available())
        GTEST_SKIP() << "this machine does not let root create a user namespace";
    struct Case {
        const char* name;
        std::function<void(Layout&)> prepare;
        const char* says;
    } const cases[] = {
        {"an owner",
         [](Layout& l) {
             own(l.bond_path, kUser, kUser);
             set_mode(l.bond_path, 0644);  // so that root without capabilities may read it at all
         },
         "refused: the file (owner 65534, group 65534, mode 0644): uid 65534 may write it (an owner this user "
         "namespace does not map shows as 65534)"},
        {"an ACL entry",
         [](Layout& l) {
             set_acl(l.bond_path,
                     {{ACL_USER_OBJ, kRw}, {ACL_USER, kRw, kUser}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, kRw}, {ACL_OTHER, 0}});
         },
         "refused: the file (owner 0, group 0, mode 0660): its ACL entry user:-1 (an id this user namespace does not "
         "map) lets a user outside it write it, so anyone logged in as that user could install keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        c.prepare(l);
        l.runner = as_the_unit_runs();
        const Snapshot before = snapshot(l.store.root());
        const RunResult run = l.run();
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(l.predicted.status, 1);
        EXPECT_NE(l.predicted.out.find(c.says), std::string::npos) << l.predicted.out;
        EXPECT_EQ(snapshot(l.store.root()), before);
    }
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
