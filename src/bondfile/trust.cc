// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bondfile/trust.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "util/open_flags.h"
#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr uid_t kRootUid = 0;
constexpr gid_t kRootGid = 0;

// A path deeper than this is a loop of mounts, not a real directory tree
// (the kernel's own paths end at 4096 bytes).
constexpr uint32_t kMaxLevels = 4096;

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int status_of(int fd, struct stat& st)
{
    return call_result(fstat(fd, &st));
}

}  // namespace

PathComponent judge_component(const struct stat& st, uint32_t level, uid_t user)
{
    PathComponent c{OtherWriter::None, level, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
    // Others in a sticky directory may add names but not take or rename ours.
    const bool sticky_dir = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != kRootUid && st.st_uid != user)
        c.writer = OtherWriter::Owner;
    else if ((st.st_mode & S_IWOTH) != 0 && !sticky_dir)
        c.writer = OtherWriter::Anyone;
    else if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != kRootGid && !sticky_dir)
        c.writer = OtherWriter::Group;
    return c;
}

int judge_ancestors(int dir, uid_t user, PathComponent& found)
{
    struct stat root;
    if (int r = call_result(fstatat(AT_FDCWD, "/", &root, AT_SYMLINK_NOFOLLOW)); r < 0)
        return r;
    UniqueFd above;  // the directory being judged, once it is one we opened
    int here = dir;
    struct stat st;
    if (int r = status_of(here, st); r < 0)
        return r;
    for (uint32_t level = 1; level <= kMaxLevels; ++level) {
        found = judge_component(st, level, user);
        if (!found.trusted() || same_file(st, root))
            return 0;
        UniqueFd parent(openat(here, "..", kPathDirectoryFlags));
        if (int r = call_result(parent.get()); r < 0)
            return r;
        struct stat parent_st;
        if (int r = status_of(parent.get(), parent_st); r < 0)
            return r;
        // A directory that is its own parent is the root of this process's
        // view of the tree, as "/" is.
        if (same_file(parent_st, st))
            return 0;
        above = std::move(parent);
        here = above.get();
        st = parent_st;
    }
    return -ELOOP;
}

}  // namespace tandrel
