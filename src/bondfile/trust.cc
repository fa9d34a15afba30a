// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "bondfile/trust.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

#include "bondfile/mounts.h"
#include "util/bytes.h"
#include "util/open_flags.h"
#include "util/path.h"

namespace tandrel {
namespace {

constexpr uid_t kRootUid = 0;
constexpr gid_t kRootGid = 0;

// A path deeper than this is a loop of mounts, not a real directory tree
// (the kernel's own paths end at 4096 bytes).
constexpr uint32_t kMaxLevels = 4096;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The access ACL, as the kernel lays it out in its extended attribute.
constexpr char kAccessAclName[] = "system.posix_acl_access";
constexpr size_t kAclHeaderSize = sizeof(posix_acl_xattr_header);
constexpr size_t kAclEntrySize = sizeof(posix_acl_xattr_entry);
static_assert(kAclHeaderSize == 4 && kAclEntrySize == 8);
static_assert(offsetof(posix_acl_xattr_entry, e_tag) == 0 && offsetof(posix_acl_xattr_entry, e_perm) == 2 &&
              offsetof(posix_acl_xattr_entry, e_id) == 4);
static_assert(POSIX_ACL_XATTR_VERSION == 2);

enum class AclTag : uint16_t {
    UserObj = ACL_USER_OBJ,
    User = ACL_USER,
    GroupObj = ACL_GROUP_OBJ,
    Group = ACL_GROUP,
    Mask = ACL_MASK,
    Other = ACL_OTHER,
};
static_assert(static_cast<uint16_t>(AclTag::User) == 2 && static_cast<uint16_t>(AclTag::Mask) == 0x10);
constexpr uint16_t kAclWrite = ACL_WRITE;
static_assert(kAclWrite == 2);

struct AclEntry {
    AclTag tag;
    uint16_t perm;
    uint32_t id;
};

AclEntry acl_entry(const uint8_t* acl, size_t i)
{
    const uint8_t* e = acl + kAclHeaderSize + i * kAclEntrySize;
    return {static_cast<AclTag>(load_le16(e)), load_le16(e + 2), load_le32(e + 4)};
}

bool known_tag(AclTag tag)
{
    switch (tag) {
    case AclTag::UserObj:
    case AclTag::User:
    case AclTag::GroupObj:
    case AclTag::Group:
    case AclTag::Mask:
    case AclTag::Other:
        return true;
    }
    return false;
}

bool other_user(uint32_t id, uid_t user)
{
    return unmapped_id(id) || (id != kRootUid && id != user);
}

bool sticky_directory(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int status_of(int fd, struct stat& st)
{
    return call_result(fstat(fd, &st));
}

// Appends "/name" to the path `spelled` of `length` bytes; a path that no
// longer fits is dropped (it only names the component in words).
void append_name(char (&spelled)[PATH_MAX], size_t& length, const char* name, size_t name_length)
{
    const bool needs_slash = length > 0 && spelled[length - 1] != '/';
    if (length == 0 || length + (needs_slash ? 1 : 0) + name_length >= sizeof spelled) {
        length = 0;
        spelled[0] = '\0';
        return;
    }
    if (needs_slash)
        spelled[length++] = '/';
    memcpy(spelled + length, name, name_length);
    length += name_length;
    spelled[length] = '\0';
}

void copy_name(char (&to)[PATH_MAX], const char* from)
{
    snprintf(to, sizeof to, "%s", from);
}

}  // namespace

PathComponent judge_component(const struct stat& st, ComponentRole role, uint32_t level, uid_t user)
{
    PathComponent c{OtherWriter::None, role, level, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), 0};
    // Others in a sticky directory may add names but not take or rename ours.
    const bool sticky_dir = sticky_directory(st);
    if (st.st_uid != kRootUid && st.st_uid != user)
        c.writer = OtherWriter::Owner;
    else if ((st.st_mode & S_IWOTH) != 0 && !sticky_dir)
        c.writer = OtherWriter::Anyone;
    else if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != kRootGid && !sticky_dir)
        c.writer = OtherWriter::Group;
    return c;
}

int judge_acl(const uint8_t* acl, size_t size, uid_t user, PathComponent& c)
{
    if (size < kAclHeaderSize || (size - kAclHeaderSize) % kAclEntrySize != 0 ||
        load_le32(acl) != POSIX_ACL_XATTR_VERSION)
        return -EINVAL;
    const size_t entries = (size - kAclHeaderSize) / kAclEntrySize;
    // Without a mask entry nothing limits the named entries (there are none
    // then, in an ACL the kernel accepted).
    uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (size_t i = 0; i < entries; ++i) {
        const AclEntry e = acl_entry(acl, i);
        if (!known_tag(e.tag))
            return -EINVAL;
        if (e.tag == AclTag::Mask)
            mask = e.perm;
    }
    // The group bits of the mode are the mask now: the owning group's own
    // entry says whether it may write.
    if (c.writer == OtherWriter::Group)
        c.writer = OtherWriter::None;
    const bool sticky_dir = c.role != ComponentRole::File && (c.mode & S_ISVTX) != 0;
    if (!c.trusted() || sticky_dir)
        return 0;
    for (size_t i = 0; i < entries && c.trusted(); ++i) {
        const AclEntry e = acl_entry(acl, i);
        if ((e.perm & mask & kAclWrite) == 0)
            continue;
        if (e.tag == AclTag::User && other_user(e.id, user)) {
            c.writer = OtherWriter::AclUser;
            c.writer_id = e.id;
        } else if (e.tag == AclTag::Group && e.id != kRootGid) {
            c.writer = OtherWriter::AclGroup;
            c.writer_id = e.id;
        } else if (e.tag == AclTag::GroupObj && c.gid != kRootGid) {
            c.writer = OtherWriter::Group;
        }
    }
    return 0;
}

int TrustWalk::fail(TrustRead read, int error)
{
    finding_.failure = {read, error};
    return error;
}

// The access ACL of the open file or directory `fd`, read through its
// /proc link: the calls on a descriptor refuse the O_PATH ones that judge
// directories, and the ones that do not follow links would read the /proc
// link itself.
int TrustWalk::judge(int fd, const struct stat& st, ComponentRole role, uint32_t level, const char* name)
{
    if (refused())
        return 0;
    PathComponent c = judge_component(st, role, level, user_);
    if (c.trusted() || c.writer == OtherWriter::Group) {
        static uint8_t acl[XATTR_SIZE_MAX];
        char proc_path[32];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
        const ssize_t size = getxattr(proc_path, kAccessAclName, acl, sizeof acl);
        if (size >= 0) {
            if (int r = judge_acl(acl, static_cast<size_t>(size), user_, c); r < 0)
                return fail(TrustRead::Acl, r);
        } else if (errno != ENODATA && errno != EOPNOTSUPP) {
            return fail(TrustRead::Acl, -errno);
        }
    }
    if (int r = note_mount(fd); r < 0)
        return r;
    if (!c.trusted() || role == ComponentRole::File) {
        finding_.component = c;
        copy_name(finding_.name, name);
    }
    return 0;
}

// Keeps the mount that `fd` lies on, and whether it is FUSE, for the look
// at the mount table once the path is judged.
int TrustWalk::note_mount(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return fail(TrustRead::FileSystem, -errno);
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0)
        return fail(TrustRead::MountId, -errno);
    if ((sx.stx_mask & STATX_MNT_ID) == 0)
        return fail(TrustRead::MountId, -ENOSYS);
    for (size_t i = 0; i < mount_count_; ++i)
        if (mounts_[i] == sx.stx_mnt_id)
            return 0;
    if (mount_count_ == kMaxMounts)
        return fail(TrustRead::TooManyMounts, -E2BIG);
    mounts_[mount_count_] = sx.stx_mnt_id;
    fuse_[mount_count_] = is_fuse(fs);
    ++mount_count_;
    return 0;
}

// In a sticky directory the owner of a link may replace it with one that
// points elsewhere; anywhere else the directory's own judgement covers it.
int TrustWalk::judge_link(const struct stat& dir_st, const struct stat& link_st, const char* name)
{
    if (refused() || !sticky_directory(dir_st) || !other_user(link_st.st_uid, user_))
        return 0;
    finding_.component = {OtherWriter::LinkOwner, ComponentRole::Link, 0,
                          link_st.st_uid,         link_st.st_gid,      static_cast<mode_t>(link_st.st_mode & 07777),
                          link_st.st_uid};
    copy_name(finding_.name, name);
    return 0;
}

int TrustWalk::open_holding_dir(const char* path, UniqueFd& dir, const char*& name)
{
    char pending[PATH_MAX];  // what is left to resolve
    if (int r = holding_dir_of(path, pending); r < 0)
        return fail(TrustRead::PathOpen, r);
    name = last_name_of(path);
    char spelled[PATH_MAX];  // how the directory reached was named
    size_t length = 0;
    UniqueFd here;
    struct stat here_st;
    const char* p = pending;
    int links = 0;
    bool restart = true;
    for (;;) {
        if (restart) {
            // The start of the path, or of an absolute link's target.
            const bool absolute = p[0] == '/';
            here = UniqueFd(openat(AT_FDCWD, absolute ? "/" : ".", kPathDirectoryFlags));
            if (!here)
                return fail(TrustRead::PathOpen, -errno);
            if (int r = status_of(here.get(), here_st); r < 0)
                return fail(TrustRead::Status, r);
            copy_name(spelled, absolute ? "/" : ".");
            length = strlen(spelled);
            if (int r = judge(here.get(), here_st, ComponentRole::OnPath, 0, spelled); r < 0)
                return r;
            restart = false;
        }
        while (*p == '/')
            ++p;
        if (*p == '\0')
            break;
        const char* end = strchrnul(p, '/');
        const auto name_length = static_cast<size_t>(end - p);
        char component[NAME_MAX + 1];
        if (name_length > NAME_MAX)
            return fail(TrustRead::PathOpen, -ENAMETOOLONG);
        memcpy(component, p, name_length);
        component[name_length] = '\0';
        p = end;
        if (strcmp(component, ".") == 0)
            continue;
        UniqueFd next(openat(here.get(), component, kPathNameFlags));
        if (!next)
            return fail(TrustRead::PathOpen, -errno);
        struct stat st;
        if (int r = status_of(next.get(), st); r < 0)
            return fail(TrustRead::Status, r);
        const size_t dir_length = length;
        append_name(spelled, length, component, name_length);
        if (S_ISLNK(st.st_mode)) {
            if (int r = judge_link(here_st, st, spelled); r < 0)
                return r;
            if (++links > kMaxLinks)
                return fail(TrustRead::PathOpen, -ELOOP);
            char target[PATH_MAX];
            const ssize_t size = readlinkat(next.get(), "", target, sizeof target);
            if (size < 0)
                return fail(TrustRead::Link, -errno);
            if (static_cast<size_t>(size) >= sizeof target)
                return fail(TrustRead::PathOpen, -ENAMETOOLONG);
            if (static_cast<size_t>(size) + 1 + strlen(p) >= sizeof target)
                return fail(TrustRead::PathOpen, -ENAMETOOLONG);
            snprintf(target + size, sizeof target - static_cast<size_t>(size), "%s", p);
            memcpy(pending, target, sizeof pending);
            p = pending;
            // A relative target goes on from the directory that holds the
            // link; an absolute one from the root.
            if (length > 0) {
                length = dir_length;
                spelled[length] = '\0';
            }
            restart = p[0] == '/';
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(TrustRead::PathOpen, -ENOTDIR);
        if (int r = judge(next.get(), st, ComponentRole::OnPath, 0, spelled); r < 0)
            return r;
        here = std::move(next);
        here_st = st;
    }
    dir = std::move(here);
    return 0;
}

int TrustWalk::judge_ancestors(int dir)
{
    struct stat root;
    if (int r = call_result(fstatat(AT_FDCWD, "/", &root, AT_SYMLINK_NOFOLLOW)); r < 0)
        return fail(TrustRead::Status, r);
    UniqueFd above;  // the directory being judged, once it is one we opened
    int here = dir;
    struct stat st;
    if (int r = status_of(here, st); r < 0)
        return fail(TrustRead::Status, r);
    for (uint32_t level = 1; level <= kMaxLevels; ++level) {
        if (int r = judge(here, st, ComponentRole::Ancestor, level, ""); r < 0 || refused())
            return r;
        if (same_file(st, root))
            return 0;
        UniqueFd parent(openat(here, "..", kPathDirectoryFlags));
        if (!parent)
            return fail(TrustRead::PathOpen, -errno);
        struct stat parent_st;
        if (int r = status_of(parent.get(), parent_st); r < 0)
            return fail(TrustRead::Status, r);
        // A directory that is its own parent is the root of this process's
        // view of the tree, as "/" is.
        if (same_file(parent_st, st))
            return 0;
        above = std::move(parent);
        here = above.get();
        st = parent_st;
    }
    return fail(TrustRead::PathOpen, -ELOOP);
}

int TrustWalk::judge_file(int dir, int fd, const struct stat& st)
{
    if (int r = judge(fd, st, ComponentRole::File, 0, ""); r < 0 || refused())
        return r;
    const PathComponent file = finding_.component;
    if (int r = judge_ancestors(dir); r < 0 || refused())
        return r;
    if (int r = judge_mounts(); r < 0 || refused())
        return r;
    finding_.component = file;
    finding_.name[0] = '\0';
    return 0;
}

int TrustWalk::judge_mounts()
{
    UserMount found{};
    const StepError<TrustRead> failure = find_user_mount(mounts_, fuse_, mount_count_, user_, found);
    if (failure.failed())
        return fail(failure.step, failure.error);
    if (found.writer == OtherWriter::None)
        return 0;
    finding_.component = {found.writer, ComponentRole::Mount, 0, 0, 0, 0, found.uid};
    copy_name(finding_.name, found.point);
    snprintf(finding_.mount_type, sizeof finding_.mount_type, "%s", found.type);
    copy_name(finding_.mount_source, found.source);
    return 0;
}

}  // namespace tandrel
