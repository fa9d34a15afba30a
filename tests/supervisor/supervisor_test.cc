// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Checks the HCI emulation against the kernel's behaviour, through a probe
// program that makes the calls and reports what came back. A fault here would
// make the program's own tests pass or fail for the wrong reason.

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supervisor.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

constexpr char kProbe[] = HCI_PROBE_PATH;
constexpr char kEmu[] = HCI_EMU_PATH;

const HciAdapter kFirst{3, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
const HciAdapter kSecond{7, {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}};

class SupervisorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tandrel-supervisor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        report_path_ = dir_ / "report";
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult probe(const std::vector<std::string>& args, RunOptions options = {})
    {
        std::vector<std::string> all{report_path_.string()};
        all.insert(all.end(), args.begin(), args.end());
        return run_supervised(kProbe, all, options);
    }

    // Report lines, keyed by their first word (later lines of a key win,
    // except "fd" lines, which are gathered in fds()).
    std::map<std::string, std::string> report()
    {
        std::map<std::string, std::string> lines;
        std::ifstream in(report_path_);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return lines;
    }

    std::vector<std::string> fds()
    {
        std::vector<std::string> targets;
        std::ifstream in(report_path_);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("fd ", 0) == 0)
                targets.push_back(line.substr(line.find(' ', 3) + 1));
        return targets;
    }

    fs::path dir_;
    fs::path report_path_;
};

std::string hex(std::initializer_list<int> bytes)
{
    std::string out;
    char two[3];
    for (int b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string fill(size_t count)
{
    return std::string(count * 2, 'e');
}

// The list request: a u16 room count, then entries of {u16 id, pad, u32 opt}.
// The probe's buffer holds a 4-byte header and four entries, filled with 0xEE.
struct ListCase {
    const char* name;
    std::vector<HciAdapter> adapters;
    int room;
    int list_error;  // -errno
    int expect_errno;       // 0: the call succeeds
    std::string expect_bytes;
};

TEST_F(SupervisorTest, DeviceListFollowsKernelCountSemantics)
{
    const std::string entry3 = hex({3, 0, 0, 0, 0, 0, 0, 0});
    const std::string entry7 = hex({7, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<ListCase> cases = {
        // Room for none is refused and nothing is written back.
        {"room 0", {kFirst, kSecond}, 0, 0, EINVAL, hex({0, 0}) + fill(34)},
        // Never more entries than the caller has room for, and the count
        // written back is the number filled.
        {"room 1 of 2", {kFirst, kSecond}, 1, 0, 0, hex({1, 0, 0, 0}) + entry3 + fill(24)},
        {"room 2 of 2", {kFirst, kSecond}, 2, 0, 0,
         hex({2, 0, 0, 0}) + entry3 + entry7 + fill(16)},
        {"room 4 of 1", {kFirst}, 4, 0, 0, hex({1, 0, 0, 0}) + entry3 + fill(24)},
        {"no adapter", {}, 2, 0, 0, hex({0, 0, 0, 0}) + fill(32)},
        {"room beyond the kernel's limit", {kFirst}, 1025, 0, EINVAL, hex({1, 4}) + fill(34)},
        {"chosen failure", {kFirst}, 2, -EIO, EIO, hex({2, 0}) + fill(34)},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.hci.adapters = c.adapters;
        options.hci.list_error = c.list_error;
        const RunResult result = probe({"list", std::to_string(c.room)}, options);
        ASSERT_EQ(result.exit_status, 0);
        auto lines = report();
        EXPECT_EQ(lines["socket"], "0 0");
        EXPECT_EQ(lines["ioctl"], c.expect_errno == 0 ? "0 0" : "-1 " + std::to_string(c.expect_errno));
        EXPECT_EQ(lines["bytes"], c.expect_bytes);
        EXPECT_EQ(result.hci.hci_socket_calls, 1);
        EXPECT_EQ(result.hci.dev_list_calls, 1);
        EXPECT_EQ(result.hci.dev_info_calls, 0);
    }
}

TEST_F(SupervisorTest, NoBluetoothRefusesTheSocket)
{
    RunOptions options;
    options.hci.bluetooth = false;
    options.hci.adapters = {kFirst};
    const RunResult result = probe({"list", "2"}, options);
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(report()["socket"], "-1 " + std::to_string(EAFNOSUPPORT));
    EXPECT_EQ(result.hci.hci_socket_calls, 1);
    EXPECT_EQ(result.hci.dev_list_calls, 0);
}

struct InfoCase {
    const char* name;
    int dev_id;
    int info_error;  // -errno
    int expect_errno;
    std::string expect_bytes;  // first 100 bytes of a 272-byte 0xEE-filled buffer
};

TEST_F(SupervisorTest, DeviceInfoWritesTheKernelStructure)
{
    // 92 bytes: id, "hci7" in an 8-byte name, the address least significant
    // byte first at offset 10, zeros; the caller's bytes beyond stay as they were.
    const std::string written = hex({7, 0, 'h', 'c', 'i', '7', 0, 0, 0, 0}) +
                                hex({0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}) +
                                std::string(76 * 2, '0') + fill(8);
    const std::vector<InfoCase> cases = {
        {"known id", 7, 0, 0, written},
        {"unknown id", 5, 0, ENODEV, hex({5, 0}) + fill(98)},
        {"chosen failure", 7, -EPERM, EPERM, hex({7, 0}) + fill(98)},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.hci.adapters = {kFirst, kSecond};
        options.hci.info_error = c.info_error;
        const RunResult result = probe({"info", std::to_string(c.dev_id)}, options);
        ASSERT_EQ(result.exit_status, 0);
        auto lines = report();
        EXPECT_EQ(lines["ioctl"], c.expect_errno == 0 ? "0 0" : "-1 " + std::to_string(c.expect_errno));
        EXPECT_EQ(lines["bytes"], c.expect_bytes);
        EXPECT_EQ(result.hci.dev_info_calls, 1);
    }
}

TEST_F(SupervisorTest, ProgramSeesOnlyItsOwnCloseOnExecSocket)
{
    RunOptions options;
    options.hci.adapters = {kFirst};
    const RunResult result = probe({"fds"}, options);
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(report()["cloexec"], "1");
    // Besides the standard descriptors (inherited from whoever runs the
    // tests), the emulated socket must be the only one: neither the listener
    // nor the channel that carried it may reach the program.
    int sockets = 0;
    for (const std::string& target : fds()) {
        EXPECT_EQ(target.find("seccomp"), std::string::npos) << target;
        if (target.rfind("socket:", 0) == 0)
            ++sockets;
    }
    EXPECT_EQ(sockets, 1);
}

TEST_F(SupervisorTest, SocketIsRecognisedByIdentityNotNumber)
{
    RunOptions options;
    options.hci.adapters = {kFirst};
    const RunResult result = probe({"reuse"}, options);
    ASSERT_EQ(result.exit_status, 0);
    auto lines = report();
    // A duplicate of the socket is the socket; a file that later gets the
    // socket's old number is not, and the real kernel answers for it.
    EXPECT_EQ(lines["dup"], "0 0");
    EXPECT_EQ(lines["same_number"], "1");
    EXPECT_EQ(lines["reused"], "-1 " + std::to_string(ENOTTY));
    EXPECT_EQ(result.hci.dev_list_calls, 1);
    EXPECT_GE(result.hci.other_ioctls, 1);
}

TEST_F(SupervisorTest, HookRunsWithTheChildPidBeforeExec)
{
    pid_t seen = 0;
    RunOptions options;
    options.before_exec = [&](pid_t pid) {
        seen = pid;
        // Slow enough that a child not waiting for the hook would look first.
        usleep(200 * 1000);
        std::ofstream(dir_ / ("hook-" + std::to_string(pid))) << "x";
    };
    const RunResult result = probe({"pid", dir_.string()}, options);
    ASSERT_EQ(result.exit_status, 0);
    auto lines = report();
    EXPECT_EQ(lines["pid"], std::to_string(seen));
    EXPECT_EQ(lines["hook_file"], "1");
}

TEST_F(SupervisorTest, ReportsExitStatusTimeoutAndExecFailure)
{
    EXPECT_EQ(probe({"exit", "42"}).exit_status, 42);

    // The deadline counts from the spawn, so it must leave the probe time to
    // start and reach its 60 s sleep, a sanitizer build's start on a busy
    // machine included, and still end it far short of the sleep.
    RunOptions options;
    options.timeout_ms = 5000;
    options.real_sleeps = true;
    const auto start = std::chrono::steady_clock::now();
    const RunResult slow = probe({"sleep"}, options);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.term_signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(slow.sleeps, 1);

    const RunResult missing = run_supervised((dir_ / "absent").string(), {}, {});
    EXPECT_EQ(missing.exec_errno, ENOENT);
    EXPECT_FALSE(missing.timed_out);
}

// Unless the test wants real time, a sleep returns at once as if it had
// run its course, and is counted with the time it asked for.
TEST_F(SupervisorTest, SleepsAreAnsweredAtOnceAndCounted)
{
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = probe({"sleep"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the 60 s asked
    EXPECT_EQ(result.sleeps, 1);
    EXPECT_EQ(result.sleep_time, std::chrono::seconds(60));
}

// The front end converts the printed address (most significant byte first)
// to the kernel's byte order, numbers adapters 0, 1, ... and passes the
// program's exit status through.
TEST_F(SupervisorTest, FrontEndConvertsAddressesAndPassesStatus)
{
    const std::string emu = std::string(kEmu) + " --adapter 66:55:44:33:22:11 --adapter 01:23:45:67:89:ab -- " +
                            kProbe + " " + report_path_.string();
    int status = system((emu + " info 1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report()["bytes"].substr(20, 12), hex({0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));

    status = system((emu + " exit 42").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);

    status = system((std::string(kEmu) + " --adapter 01:23:45:67:89 -- /bin/true 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tandrel::test
