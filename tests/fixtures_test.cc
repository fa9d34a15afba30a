// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The fixtures' own promises, where breaking them would harm more than a
// test: a temporary directory goes with everything in it, and its removal
// changes nothing outside it, though the tests run as root.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "store_tree.h"

namespace {

using namespace tandrel::test;

mode_t mode_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(TempDir, GoesWithAllItHoldsAndTouchesNothingOutside)
{
    TempDir outside;
    write_file(outside / "file", "", 0644);
    make_dirs(outside / "dir", 0755);
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        ASSERT_EQ(symlink((outside / "file").c_str(), (dir / "link to a file").c_str()), 0);
        ASSERT_EQ(symlink((outside / "dir").c_str(), (dir / "link to a directory").c_str()), 0);
        make_dirs(dir / "locked/inner");
        write_file(dir / "locked/inner/file", "x");
        ASSERT_EQ(chmod((dir / "locked/inner").c_str(), 0), 0);
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    }
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(mode_of(outside / "file"), 0644u) << "changed through a link";
    EXPECT_EQ(mode_of(outside / "dir"), 0755u) << "changed through a link";
}

}  // namespace
