// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// What tandrel-explain says for each reason a run can end as it does: one
// case per reason, asserting the one line that names it (with its slot or
// line number) and the status it predicts. Every run here also goes through
// the checks that it writes nothing and shows no key.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

// A store with the adapter's directory, a bond file with one eligible
// device in slot 3 and an occupied, ineligible slot 7; each case changes it.
struct Tree : Scene {
    HciConfig hci = one_adapter();

    // The occupied slot 7 has no payload, so the record counts 2 occupied slots and 1 eligible. No
    // info is added, hence a case that changes nothing ends with the device missing from the store
    // and status 3.
    Tree() { bond.add_device(3, kDevice, kNewKey).occupy(7); }
    std::string device_dir() const { return Scene::device_dir(kDevice); }
    std::string add_info(const std::string& content, mode_t mode = 0600)
    {
        return Scene::add_info(kDevice, content, mode);
    }
};

// The strings are plain pointers, so text built at run time, such as kDev in the tests below, must
// outlive the call of run_cases.
struct Case {
    const char* name;
    // An ASSERT inside prepare leaves just that function; run_cases still goes on to explain the
    // tree and check its line.
    std::function<void(Tree&)> prepare;
    const char* prefix;  // the line that names the reason starts with this
    const char* says;    // and holds this
    int status;
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Tree for each case keeps the files and emulator settings of one from reaching the
        // next.
        Tree setup;
        c.prepare(setup);
        const Explanation e = setup.explain(setup.hci);
        const std::string line = e.line(c.prefix);
        EXPECT_NE(line, "") << "no line starting with \"" << c.prefix << "\" in:\n" << e.out;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(e.status, c.status) << e.out;
    }
}

auto header(size_t offset, uint32_t value)
{
    // Captured by value, because the case runs after header has returned and its parameters are
    // gone.
    return [=](Tree& s) { s.bond.set_u32(offset, value); };
}

auto slot_rule(size_t field, uint8_t value)
{
    // Slot 3 holds the sole eligible device, so spoiling one of its bytes leaves none and check
    // mode ends with 3. Check mode also keeps adapter and store out of the result.
    return [=](Tree& s) {
        s.check_mode = true;
        s.bond.set_slot_u8(3, field, value);
    };
}

auto info(const std::string& content)
{
    return [=](Tree& s) { s.add_info(content); };
}

std::string linkkey(const std::string& body)
{
    return "[General]\nName=x\n\n[LinkKey]\n" + body;
}

}  // namespace

TEST(ExplainReasons, BondFile)
{
    // The numbers follow from the Tree: one byte taken from 32288 leaves 32287, a stored count of
    // 3 meets the 2 occupied slots, and kDevice added at slot 20 repeats slot 3. An absent file
    // predicts 0 and each refused one 1; the last two cases are valid records, which check mode
    // splits into 0 with an eligible slot and 3 without.
    run_cases({
        {"absent", [](Tree& s) { s.write_bond = false; }, "bond file: ", ": absent", 0},
        {"a symbolic link",
         [](Tree& s) {
             // The link leads to a valid record, so being a link is the one reason left to refuse
             // it. As in the absent case, clearing write_bond leaves the record itself unwritten
             // at bond_path.
             s.bond.write_to(s.files / "real");
             ASSERT_EQ(symlink("real", s.bond_path.c_str()), 0);
             s.write_bond = false;
         },
         "bond file: ", "cannot be opened: a symbolic link", 1},
        {"a directory",
         [](Tree& s) {
             make_dirs(s.bond_path);
             s.write_bond = false;
         },
         "bond file: ", "not a regular file", 1},
        {"one byte short", [](Tree& s) { s.bond.bytes().pop_back(); }, "bond file: ", "wrong size: 32287 bytes", 1},
        {"magic", [](Tree& s) { s.bond.set_u8(bond::kMagic, 'b'); }, "bond file: rejected: ", "bad magic", 1},
        {"format version", header(bond::kFormatVersion, 2), "bond file: rejected: ", "format version 2", 1},
        {"source version", header(bond::kSourceVersion, 901), "bond file: rejected: ", "source version 901", 1},
        {"slot count", header(bond::kSlotCountField, 31), "bond file: rejected: ", "slot count 31", 1},
        {"payload size", header(bond::kPayloadSize, 999), "bond file: rejected: ", "payload size 999", 1},
        {"reserved field", header(bond::kReserved, 256), "bond file: rejected: ", "reserved header field is 256", 1},
        {"slot id", [](Tree& s) { s.bond.set_slot_u32(31, bond::kSlotId, 0); }, "bond file: rejected: ",
         "wrong slot id at slot 31", 1},
        {"payload in an empty slot", [](Tree& s) { s.bond.set_slot_u8(5, bond::kPayload + 9, 1); },
         "bond file: rejected: ", "non-zero payload in empty slot 5", 1},
        {"occupied count", header(bond::kOccupiedCount, 3), "bond file: rejected: ",
         "occupied count stored 3, found 2", 1},
        {"no occupied slot", [](Tree& s) { s.bond = BondRecordBuilder(); }, "bond file: rejected: ",
         "no occupied slot", 1},
        {"repeated address", [](Tree& s) { s.bond.add_device(20, kDevice, kOldKey); }, "bond file: rejected: ",
         "device address repeated at slots 3 and 20", 1},
        {"valid", [](Tree& s) { s.check_mode = true; }, "bond file: ", "valid: 2 occupied slots, 1 eligible", 0},
        {"valid without an eligible slot",
         [](Tree& s) {
             s.check_mode = true;
             // The new builder drops both slots of the Tree; an occupied slot without payload then
             // makes a record that is accepted but yields no key.
             s.bond = BondRecordBuilder();
             s.bond.occupy(4);
         },
         "bond file: ", "valid: 1 occupied slot, 0 eligible", 3},
    });
}

TEST(ExplainReasons, Slots)
{
    const std::string device_slot = "slot 3: " + kDeviceText + ": ";
    run_cases({
        {"eligible", [](Tree& s) { s.check_mode = true; }, device_slot.c_str(), "eligible", 0},
        {"the occupied slot without payload", [](Tree& s) { s.check_mode = true; },
         "slot 7: 00:00:00:00:00:00: ", "not marked bonded", 0},
        {"not bonded",
         [](Tree& s) {
             s.check_mode = true;
             s.bond.set_slot_u32(3, bond::kFlags, 0);
         },
         "slot 3: ", "not eligible: not marked bonded", 3},
        {"vendor", slot_rule(bond::kVendor, 0x4D), "slot 3: ", "vendor not accepted", 3},
        {"product", slot_rule(bond::kProduct, 0xC5), "slot 3: ", "product not accepted", 3},
        {"marker", slot_rule(bond::kMarker, 3), "slot 3: ", "marker byte", 3},
        {"address tail", slot_rule(bond::kAddressTail + 1, 1), "slot 3: ", "after the address are not zero", 3},
        {"zero address",
         [](Tree& s) {
             s.check_mode = true;
             for (size_t i = 0; i < 6; ++i)
                 s.bond.set_slot_u8(3, bond::kAddress + i, 0);
         },
         "slot 3: 00:00:00:00:00:00: ", "zero address", 3},
        {"zero key",
         [](Tree& s) {
             s.check_mode = true;
             for (size_t i = 0; i < 16; ++i)
                 s.bond.set_slot_u8(3, bond::kLinkKey + i, 0);
         },
         "slot 3: ", "zero key", 3},
    });
}

TEST(ExplainReasons, StoreAndAdapter)
{
    HciConfig two = one_adapter();
    // Address bytes are listed from the lowest up and printed the other way round, so this one
    // reads 01:02:03:04:05:06 in the expected line.
    two.adapters.push_back({1, {6, 5, 4, 3, 2, 1}});
    HciConfig zero = one_adapter();
    // So many unready answers that the address is still zero when the 10 seconds named in the
    // expected line are over.
    zero.unready_info_answers = 1000;
    // Status 1 marks something that failed or was refused, 3 a machine with nothing to act on: no
    // adapter, more than one, or no directory or device for the one found. The lambdas hold two
    // and zero by reference, which works because run_cases finishes within this test.
    run_cases({
        {"var missing", [](Tree& s) { std::filesystem::remove_all(s.store.root() + "/var"); }, "store: ",
         "var: missing", 1},
        {"lib a symbolic link",
         [](Tree& s) {
             // The renamed directory stays reachable through the link, as the relative target is
             // resolved within var. The tree is therefore complete, and the link itself must be
             // what is refused.
             const std::string lib = s.store.root() + "/var/lib";
             ASSERT_EQ(rename(lib.c_str(), (lib + ".real").c_str()), 0);
             ASSERT_EQ(symlink("lib.real", lib.c_str()), 0);
         },
         "store: ", "var/lib: a symbolic link", 1},
        {"bluetooth a file",
         [](Tree& s) {
             std::filesystem::remove_all(s.store.bluetooth());
             write_file(s.store.bluetooth(), "");
         },
         "store: ", "var/lib/bluetooth: Not a directory", 1},
        {"no Bluetooth in the kernel", [](Tree& s) { s.hci.bluetooth = false; }, "adapter: ",
         "no Bluetooth sockets: the kernel has no Bluetooth support, or a sandbox forbids them", 1},
        {"list refused", [](Tree& s) { s.hci.list_error = -EIO; }, "adapter: ", "refused the adapter list", 1},
        {"information refused", [](Tree& s) { s.hci.info_error = -ENODEV; }, "adapter: ",
         "refused the adapter's information", 1},
        {"no adapter", [](Tree& s) { s.hci.adapters.clear(); }, "adapter: ", "none", 3},
        {"two adapters", [&](Tree& s) { s.hci = two; }, "adapter: ",
         "2 or more listed, tandrel needs exactly one: hci0 01:23:45:67:89:AB hci1 01:02:03:04:05:06", 3},
        {"zero address", [&](Tree& s) { s.hci = zero; }, "adapter: ", "address still 00:00:00:00:00:00 after 10 s",
         1},
        {"adapter directory absent",
         [](Tree& s) { std::filesystem::remove_all(s.store.adapter(kAdapterText)); },
         "adapter directory: 01:23:45:67:89:AB: ", "absent", 3},
        {"adapter directory a symbolic link",
         [](Tree& s) {
             const std::string dir = s.store.adapter(kAdapterText);
             ASSERT_EQ(rename(dir.c_str(), (dir + ".real").c_str()), 0);
             ASSERT_EQ(symlink((kAdapterText + ".real").c_str(), dir.c_str()), 0);
         },
         "adapter directory: 01:23:45:67:89:AB: ", "cannot be opened: a symbolic link", 1},
        {"adapter directory found", [](Tree&) {}, "adapter directory: 01:23:45:67:89:AB: ", "found", 3},
    });
}

TEST(ExplainReasons, Devices)
{
    const std::string old = info_with_key(key_text(kOldKey));
    const std::string kDev = "device " + kDeviceText + ": ";
    const std::string key_line = "Key=" + key_text(kOldKey) + "\n";
    std::string padded = old + std::string(65536 - old.size(), '#');
    run_cases({
        {"no directory", [](Tree&) {}, kDev.c_str(), "not in the store: no directory", 3},
        {"no info", [](Tree& s) { make_dirs(s.device_dir()); }, kDev.c_str(), "not in the store: no info file", 3},
        {"info a symbolic link",
         [&](Tree& s) {
             const std::string path = s.add_info(old);
             ASSERT_EQ(rename(path.c_str(), (path + ".real").c_str()), 0);
             ASSERT_EQ(symlink("info.real", path.c_str()), 0);
         },
         kDev.c_str(), "error: its info: a symbolic link", 1},
        {"info a FIFO",
         [](Tree& s) {
             make_dirs(s.device_dir());
             ASSERT_EQ(mkfifo((s.device_dir() + "/info").c_str(), 0600), 0);
         },
         kDev.c_str(), "error: info is not a regular file", 1},
        {"directory a symbolic link",
         [&](Tree& s) {
             s.store.add_info(kAdapterText, "real", old);
             ASSERT_EQ(symlink("real", s.device_dir().c_str()), 0);
         },
         kDev.c_str(), "error: its directory: a symbolic link", 1},
        {"directory a file",
         [](Tree& s) { write_file(s.device_dir(), ""); },
         kDev.c_str(), "error: its directory: Not a directory", 1},
        {"info empty", info(""), kDev.c_str(), "error: info is empty", 1},
        {"info too large", info(padded + "\n"), kDev.c_str(), "error: info is over 65536 bytes", 1},
        {"no section", info("[General]\nName=x\n"), kDev.c_str(), "not applicable: no [LinkKey] section", 3},
        {"two sections", info(linkkey(key_line + "Type=4\n[LinkKey] \n")), kDev.c_str(),
         "not applicable: line 7 `[LinkKey] `: the daemon reads it as a second [LinkKey] and merges the two", 3},
        {"no key", info(linkkey("Type=4\n")), kDev.c_str(), "no Key= line", 3},
        {"two keys", info(linkkey(key_line + "Type=4\n " + key_line)), kDev.c_str(),
         "not applicable: line 7 ` Key=\u2026`: the daemon reads it as a second Key", 3},
        {"malformed key", info(linkkey("Key=12\nType=4\n")), kDev.c_str(),
         "line 5 `Key=\u2026`: a Key= line that is not 32 hexadecimal digits", 3},
        {"no type", info(linkkey(key_line)), kDev.c_str(), "no Type= line", 3},
        {"two types", info(linkkey(key_line + "Type=4\nType=3\n")), kDev.c_str(),
         "line 7 `Type=\u2026`: the daemon reads it as a second Type", 3},
        {"type 5", info(linkkey(key_line + "Type=5\n")), kDev.c_str(), "line 6 `Type=\u2026`: Type= is not 4", 3},
        {"a line the daemon cannot load", info(linkkey(key_line + "Type=4\ngarbage\n")), kDev.c_str(),
         "not applicable: line 7 `garbage`: the daemon cannot load this file", 3},
        // Never more of a line than cannot hold a key.
        {"a bare key the daemon cannot load", info(linkkey(key_line + "Type=4\n" + key_text(kOldKey) + "\r\n")),
         kDev.c_str(), "not applicable: line 7 `", 3},
        // In [LinkKey], or on a line named Key, no byte of the value, whatever separates it.
        {"a key line with a colon", info(linkkey("Key:" + key_text(kOldKey) + "\nType=4\n")), kDev.c_str(),
         "not applicable: line 5 `Key:\u2026`: the daemon cannot load this file", 3},
        {"a line the daemon never writes", info(linkkey("\t" + key_line + "Type=4\n")), kDev.c_str(),
         "not applicable: line 5 `\\x09Key=\u2026`: the daemon never writes such a line", 3},
        {"current", info(info_with_key(key_text(kNewKey))), kDev.c_str(), "already current", 0},
        {"backup to be made", info(old), kDev.c_str(),
         "would be updated; its backup info.before-tandrel would be created", 0},
        {"backup kept",
         [&](Tree& s) {
             s.add_info(old);
             write_file(s.device_dir() + "/info.before-tandrel", old, 0600);
         },
         kDev.c_str(), "exists and is kept", 0},
        {"backup a directory",
         [&](Tree& s) {
             s.add_info(old);
             make_dirs(s.device_dir() + "/info.before-tandrel");
         },
         kDev.c_str(), "error: info.before-tandrel is not a regular file: the update would stop", 1},
        {"backup readable by the group",
         [&](Tree& s) {
             s.add_info(old);
             write_file(s.device_dir() + "/info.before-tandrel", old, 0640);
         },
         kDev.c_str(), "grants permissions to group or others: the update would stop", 1},
        // Needs root, as CI runs it: the info gets another owner. The daemon,
        // root without the right to override permissions, could not read
        // the new info, nor this one with the key already in it.
        {"info of another owner",
         [&](Tree& s) { ASSERT_EQ(chown(s.add_info(old, 0644).c_str(), 1234, 1234), 0); }, kDev.c_str(),
         "error: info is owned by uid 1234: the daemon could not read the new file, which keeps that owner and "
         "only the owner's permissions: info is left alone",
         1},
        {"info of root without read permission", [&](Tree& s) { s.add_info(old, 0200); }, kDev.c_str(),
         "error: info has mode 0200: the daemon could not read the new file", 1},
        {"current info of another owner",
         [&](Tree& s) { ASSERT_EQ(chown(s.add_info(info_with_key(key_text(kNewKey)), 0640).c_str(), 1234, 1234), 0); },
         kDev.c_str(),
         "error: info (owner 1234, group 1234, mode 0640) holds the new key, but the daemon cannot read it", 1},
        {"current info of another owner, group root's",
         [&](Tree& s) { ASSERT_EQ(chown(s.add_info(info_with_key(key_text(kNewKey)), 0640).c_str(), 1234, 0), 0); },
         kDev.c_str(), "already current", 0},
        {"current info of another owner that others may read",
         [&](Tree& s) { ASSERT_EQ(chown(s.add_info(info_with_key(key_text(kNewKey)), 0604).c_str(), 1234, 1234), 0); },
         kDev.c_str(), "already current", 0},
    });
}

// Sets the inode flags of a file or directory (as chattr does); false where
// the file system keeps none.
bool set_inode_flags(const std::string& path, int flags)
{
    // Opening for reading is enough for the ioctl, and a directory or an immutable file could not
    // be opened for writing.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // FS_IOC_SETFLAGS replaces the whole set of flags, so a value of 0 clears them again.
    const bool done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// An immutable or append-only info or device directory: no capability lets
// tandrel take a name away there, which renaming does, so it refuses the
// device before it writes anything (no backup, no temporary file). The
// companion says so, and tandrel then does it.
TEST(ExplainReasons, ImmutableAndAppendOnlyFiles)
{
    const std::string old = info_with_key(key_text(kOldKey));
    const std::string kDev = "device " + kDeviceText + ": error: ";
    struct FlagCase {
        const char* name;
        bool backup;     // one exists already
        bool on_dir;     // the flag is the directory's, else info's
        int flag;
        const char* says;
    };
    // Both flags are tried on both targets, and for each target one case has a backup beforehand
    // and one has none.
    const FlagCase cases[] = {
        {"info immutable", false, false, FS_IMMUTABLE_FL,
         "info is immutable or append-only (lsattr shows i or a): the update would stop"},
        {"info append-only, backup made", true, false, FS_APPEND_FL,
         "info is immutable or append-only (lsattr shows i or a): the update would stop"},
        {"directory append-only", false, true, FS_APPEND_FL,
         "its directory is immutable or append-only (lsattr shows i or a): the update would stop"},
        {"directory immutable, backup made", true, true, FS_IMMUTABLE_FL,
         "its directory is immutable or append-only (lsattr shows i or a): the update would stop"},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tree s;
        const std::string info_path = s.add_info(old);
        // The backup has to exist before the flag is set, as an immutable directory accepts no new
        // name.
        if (c.backup)
            write_file(s.device_dir() + "/info.before-tandrel", old, 0600);
        const std::string flagged = c.on_dir ? s.device_dir() : info_path;
        // A skip ends the whole test at this case, before tandrel is run on it; later cases would
        // meet the same file system.
        if (!set_inode_flags(flagged, c.flag))
            GTEST_SKIP() << "this file system keeps no immutable or append-only flag";
        const RunResult run = s.run();
        // Cleared right after the run and before the checks, because files under these flags
        // cannot be deleted and the tree could not be removed.
        set_inode_flags(flagged, 0);

        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(s.predicted.line(kDev), kDev + c.says) << s.predicted.out;
    }
}

// A name may hold any byte but '/' and NUL, terminal control sequences
// too: every path the companion prints is shown with the escapes of its
// excerpts, every byte outside 0x20-0x7E as \xNN, so that none of them
// reaches the terminal.
TEST(ExplainReasons, PathsAreShownEscaped)
{
    const std::string name = "a\x1b]0;owned\x07" "b\\c";
    const std::string shown = "a\\x1B]0;owned\\x07b\\x5Cc";
    struct PathCase {
        const char* name;
        bool check_mode;
        bool refused_dir;  // the directory that holds the bond file may be written by anyone
        bool root;         // the store root is given through the directory
        const char* line;  // the line that names the path starts with this
    };
    const PathCase cases[] = {
        {"the bond file", true, false, false, "bond file: "},
        {"a refused directory", true, true, false, "bond file: "},
        {"the store root", false, false, true, "store: "},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tree s;
        const std::string dir = s.files / name;
        make_dirs(dir);
        s.check_mode = c.check_mode;
        if (c.root) {
            // Up through the directory and back down: ".." above "/" stays there.
            s.root_argument = dir + "/../../../../../../../../../.." + s.store.root();
        } else {
            s.bond_path = dir + "/bond";
        }
        if (c.refused_dir)
            ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        const Explanation e = s.explain(s.hci);

        for (unsigned char b : e.out)
            ASSERT_TRUE(b == '\n' || (b >= 0x20 && b <= 0x7e)) << "byte " << static_cast<int>(b) << " in:\n" << e.out;
        const std::string line = e.line(c.line);
        const std::string escaped_dir = s.files.path() + "/" + shown;
        EXPECT_NE(line.find(escaped_dir), std::string::npos) << e.out;
        if (c.refused_dir) {
            EXPECT_NE(line.find("directory " + escaped_dir + " ("), std::string::npos) << e.out;
            EXPECT_EQ(e.status, 1);
        }
    }
}

// A report that cannot be written is not a prediction: it is said on
// standard error, with a status tandrel never has.
TEST(ExplainReasons, ALostReportIsAnError)
{
    Tree setup;
    setup.bond.write_to(setup.bond_path);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Opening /dev/full succeeds, but every write to it fails with ENOSPC, whose text ends the
        // message expected below.
        const int full = open("/dev/full", O_WRONLY);
        // Exit codes 126 and 127 mean that the redirection or the exec failed, and differ from the
        // expected 4. _exit leaves the test program's exit handlers and copied output buffers
        // alone in the child.
        if (full < 0 || dup2(full, 1) < 0 || dup2(err[1], 2) < 0)
            _exit(126);
        // If the report could be written this call would end with 0, as the record has an eligible
        // device.
        execl(TANDREL_EXPLAIN_BINARY, TANDREL_EXPLAIN_BINARY, "--check", setup.bond_path.c_str(), nullptr);
        _exit(127);
    }
    // While this process holds the write end open, the read loop below would not see the end of
    // the output.
    close(err[1]);
    std::string said;
    char chunk[256];
    // The pipe is emptied before waitpid, so a child with much to say cannot block on a full pipe
    // while being waited for.
    for (ssize_t got; (got = read(err[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(said, "tandrel-explain: cannot write its report: No space left on device\n");
}

TEST(ExplainReasons, UsageGoesToStandardError)
{
    // Two arguments are needed in either mode unless --help or --version is asked; one path alone
    // is too few, and no report line may appear on standard output.
    const Explanation e = explain_unsupervised({"only-one"});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err.rfind("usage: tandrel-explain", 0), 0u) << e.err;
}
