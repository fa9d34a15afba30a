// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "util/step_error.h"
#include "util/unique_fd.h"

namespace tandrel {

// A link key is a credential: a device that presents it is taken for the
// device it belongs to. So a bond file counts only if no one but root, or the
// user we run as, could have written it or put another file in its place.
// That takes in everything through which the kernel grants write access: the
// owner and mode bits and the access ACL of the file, of every directory the
// path passes through as given (the ones that hold the links it follows too)
// and of every real directory above the file; the owner of each link
// followed; and a mount that a user made (FUSE, udisks), whose files are
// whatever that user says they are. A directory with the sticky bit may be
// writable by others, as they can neither rename nor remove entries they do
// not own there. Group write is allowed to group 0 alone, whose members are
// root's.

// What a user namespace shows for an id it does not map: the overflow id,
// or, for an ACL entry, the undefined id. Neither is ever the user we run as.
inline constexpr uint32_t kOverflowId = 65534;
inline constexpr uint32_t kUndefinedId = static_cast<uint32_t>(ACL_UNDEFINED_ID);
constexpr bool unmapped_id(uint32_t id)
{
    return id == kOverflowId || id == kUndefinedId;
}

// Who else could change a component of the bond file's path.
enum class OtherWriter {
    None,         // only root, or the user we run as
    Owner,        // it is another user's
    Group,        // a group other than 0 may write it
    Anyone,       // others may write it
    AclUser,      // a named user of its ACL may write it (writer_id)
    AclGroup,     // a named group of its ACL may write it (writer_id)
    LinkOwner,    // a link in a sticky directory, which its owner may replace
    FuseMount,    // it lies on a FUSE mount that user writer_id made
    UdisksMount,  // it lies on a mount that udisks made for a user
};

// What the component is.
enum class ComponentRole {
    File,      // the bond file
    Ancestor,  // a real directory above the file, `level` steps up
    OnPath,    // a directory the path passes through as given
    Link,      // a symbolic link the path follows
    Mount,     // the mount a component lies on
};

struct PathComponent {
    OtherWriter writer;
    ComponentRole role;
    uint32_t level;  // Ancestor: 1 is the directory that holds the file
    uid_t uid;
    gid_t gid;
    mode_t mode;         // the permission bits, with the sticky bit
    uint32_t writer_id;  // AclUser, FuseMount: a uid; AclGroup: a gid

    bool trusted() const { return writer == OtherWriter::None; }
};

// Who besides root and `user` could write the file or directory whose
// status is `st`, by its owner and mode bits alone.
PathComponent judge_component(const struct stat& st, ComponentRole role, uint32_t level, uid_t user);

// The access ACL's entries in the kernel's extended attribute layout: who
// besides root and `user` its named entries let write, once the mask is
// applied, in `c` (which the mode bits judged trusted). An ACL changes what
// the group bits of the mode mean: they are then the mask, and the owning
// group's own entry decides for that group. 0, or -EINVAL for a layout this
// program does not know.
int judge_acl(const uint8_t* acl, size_t size, uid_t user, PathComponent& c);

// The reads the judgement makes; the one that failed, with its -errno.
enum class TrustRead {
    None,
    PathOpen,           // a directory or link of the path (a -errno as for an open)
    Status,             // fstat of a component
    Acl,                // its access ACL
    FileSystem,         // statfs: whether it is FUSE
    MountId,            // statx: the mount it lies on
    Link,               // readlink of a link followed
    TooManyMounts,      // more mounts on the path than this program keeps
    MountTable,         // /proc/self/mountinfo
    MountRecords,       // /run/mount/utab
    UnlistedFuseMount,  // a FUSE mount on the path that the mount table does not list
};

// The verdict on everything through which the bond file could have been
// written, the file's own judgement in `file`.
struct TrustFinding {
    StepError<TrustRead> failure;
    PathComponent component;  // the first that someone else could write, else the file
    // How that component was reached: the path through the directories
    // passed (OnPath), the link's path (Link), the mount point (Mount);
    // "" for the file and the real ancestors.
    char name[PATH_MAX];
    // Mount: its file system type and source, as the mount table gives them.
    char mount_type[64];
    char mount_source[PATH_MAX];
};

// Judges the bond file at `path` while opening it: every directory the path
// passes through and every link it follows are judged on the way; then the
// file (`open_file` opens it in the directory that holds it, into `file`),
// each real directory above it by "..", up to the root, and the mounts all
// of them lie on. Stops at the first component that someone else could
// write. `file` is left closed when that is a directory on the path.
// Returns 0 when the finding holds a verdict (trusted or not), or the
// -errno that opening the path or the file gave (`finding` then says which).
class TrustWalk {
public:
    TrustWalk(uid_t user, TrustFinding& finding) : user_(user), finding_(finding) {}

    // Opens the directory that holds the file named by `path`, judging each
    // directory and link on the way up to the first that someone else
    // could write; `name` points at the file's name. 0, or the -errno of a
    // failed open (a refused component is no failure: see refused()).
    int open_holding_dir(const char* path, UniqueFd& dir, const char*& name);
    // Judges the open file and the real directories above `dir`, then every
    // mount seen. 0 or the -errno of a read that failed (in the finding).
    int judge_file(int dir, int fd, const struct stat& st);

    bool refused() const { return !finding_.component.trusted(); }

private:
    static constexpr size_t kMaxMounts = 64;

    int judge(int fd, const struct stat& st, ComponentRole role, uint32_t level, const char* name);
    int note_mount(int fd);
    int judge_link(const struct stat& dir_st, const struct stat& link_st, const char* name);
    int judge_ancestors(int dir);
    int judge_mounts();
    int fail(TrustRead read, int error);

    uid_t user_;
    TrustFinding& finding_;
    uint64_t mounts_[kMaxMounts] = {};
    bool fuse_[kMaxMounts] = {};
    size_t mount_count_ = 0;
};

}  // namespace tandrel
