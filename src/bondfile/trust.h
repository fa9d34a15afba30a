// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace tandrel {

// A link key is a credential: a device that presents it is taken for the
// device it belongs to. So a bond file counts only if no one but root, or the
// user we run as, could have written it or put another file in its place:
// the file and every directory above it are owned by one of the two and
// writable by no one else. A directory with the sticky bit may be writable
// by others, as they can neither rename nor remove entries they do not own
// there. Group write is allowed to group 0 alone, whose members are root's.

// Who else could change a component of the bond file's path.
enum class OtherWriter {
    None,    // only root, or the user we run as
    Owner,   // it is another user's
    Group,   // a group other than 0 may write it
    Anyone,  // others may write it
};

// A component of the path, from the file (level 0) up: 1 is the directory
// that holds the file, 2 the one above it, up to the root.
struct PathComponent {
    OtherWriter writer;
    uint32_t level;
    uid_t uid;
    gid_t gid;
    mode_t mode;  // the permission bits, with the sticky bit

    bool trusted() const { return writer == OtherWriter::None; }
};

// Who besides root and `user` could write the file or directory whose
// status is `st`, at `level`.
PathComponent judge_component(const struct stat& st, uint32_t level, uid_t user);

// Judges the directory `dir` that holds the file, and each directory above
// it, by "..", up to the root of the file system (never by path, so what is
// judged is what holds the open file). Stops at the first component that
// someone else could write, in `found`, or fills it with the root's; 0, or
// the -errno of the call that failed.
int judge_ancestors(int dir, uid_t user, PathComponent& found);

}  // namespace tandrel
