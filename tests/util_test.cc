// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "store_tree.h"
#include "util/address.h"
#include "util/bytes.h"
#include "util/io.h"
#include "util/unique_fd.h"

using namespace tandrel;

TEST(Bytes, LoadLittleEndian)
{
    const uint8_t bytes[] = {0x00, 0x01, 0x01, 0x12, 0xFF};
    EXPECT_EQ(load_le32(bytes), 0x12010100u);
    EXPECT_EQ(load_le32(bytes + 1), 0xFF120101u);
    EXPECT_EQ(load_le16(bytes + 3), 0xFF12u);
}

TEST(Address, MostSignificantByteFirstInUpperCase)
{
    const uint8_t address[6] = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    char text[kAddressTextSize];
    std::memset(text, 'x', sizeof text);
    format_device_address(address, text);
    EXPECT_STREQ(text, "01:23:45:67:89:AB");
}

TEST(UniqueFd, ClosesOnScopeExitAndOnMove)
{
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_NE(fcntl(raw, F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, CheckedCloseReportsFailure)
{
    UniqueFd never_open;
    EXPECT_EQ(never_open.close(), -EBADF);
    UniqueFd open_one(open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(open_one.close(), 0);
    EXPECT_FALSE(open_one);
}

// A caller that returns early on a failed call reads its errno after the
// owners of its descriptors are gone: their closes must not change it, even
// when a close fails.
TEST(UniqueFd, ClosingOnScopeExitKeepsErrno)
{
    int never_opened = 1000;
    ASSERT_EQ(fcntl(never_opened, F_GETFD), -1);
    errno = ENOENT;
    {
        UniqueFd fd(never_opened);
    }
    EXPECT_EQ(errno, ENOENT);
    UniqueFd target(never_opened);
    errno = ELOOP;
    target = UniqueFd();
    EXPECT_EQ(errno, ELOOP);
}

// A socket pair moves at most a buffer-full per call, so large transfers
// really are split into several reads and writes.
TEST(ReadWriteAll, MoveEveryByteAcrossShortTransfers)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    int small = 4096;
    ASSERT_EQ(setsockopt(a.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    std::string sent(300000, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    std::string got(sent.size(), '\0');
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
        _exit(write_all(a.get(), sent.data(), sent.size()) == 0 ? 0 : 1);
    EXPECT_EQ(read_all(b.get(), got.data(), got.size()), 0);
    int status;
    waitpid(writer, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, sent);
}

// Each failure carries its own errno; an early end of file, where no call
// failed, is EIO whatever errno held before.
TEST(ReadWriteAll, EndOfFileAndErrorsFailWithTheirOwnErrno)
{
    test::TempDir dir;
    test::write_file(dir / "five", "12345");
    UniqueFd fd(open((dir / "five").c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[6];
    errno = 0;
    EXPECT_EQ(read_all(fd.get(), buffer, 6), -EIO) << "early end of file";
    EXPECT_EQ(read_all(-1, buffer, 1), -EBADF);
    EXPECT_EQ(write_all(fd.get(), "x", 1), -EBADF) << "descriptor not open for writing";
    UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(write_all(full.get(), "x", 1), -ENOSPC);
}

// A symbolic link in place of a directory is refused as a link, wherever it
// points, whereas the kernel answers ENOTDIR for it as for a file.
TEST(OpenDirectory, RefusesASymbolicLinkAsALink)
{
    test::TempDir dir;
    test::make_dirs(dir / "dir");
    test::write_file(dir / "file", "");
    ASSERT_EQ(symlink("dir", (dir / "link to dir").c_str()), 0);
    ASSERT_EQ(symlink("file", (dir / "link to file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling link").c_str()), 0);
    UniqueFd parent(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent);
    const struct {
        const char* name;
        int error;  // 0: opened
    } cases[] = {
        {"dir", 0},           {"link to dir", ELOOP}, {"link to file", ELOOP},
        {"dangling link", ELOOP}, {"file", ENOTDIR},  {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        UniqueFd opened;
        EXPECT_EQ(open_directory(parent.get(), c.name, opened), -c.error) << c.name;
        EXPECT_EQ(static_cast<bool>(opened), c.error == 0) << c.name;
    }
    UniqueFd opened;
    EXPECT_EQ(open_directory(AT_FDCWD, dir.path().c_str(), opened), 0) << "AT_FDCWD";
    EXPECT_TRUE(opened);
    EXPECT_EQ(open_directory(AT_FDCWD, (dir / "link to dir").c_str(), opened), -ELOOP) << "AT_FDCWD";
    EXPECT_FALSE(opened);
}
