// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// Mounts that a user made: their files are whatever that user says they
// are, so they count as written by that user. Two kinds leave a record
// that says so: a FUSE mount, whose mount options in the mount table name
// the user whose server answers for it (user_id=), and a mount that udisks
// made on a user's behalf, which libmount records in its own table with
// uhelper=udisks2. Mounts made any other way for a user leave no such
// record; an /etc/fstab line is the way to mount what the bond file lies on.

#include <limits.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "bondfile/trust.h"
#include "util/step_error.h"

namespace tandrel {

bool is_fuse(const struct statfs& fs);

// The first of the mounts seen that a user made.
struct UserMount {
    OtherWriter writer;  // None when there is none
    uint32_t uid;        // FuseMount: its user_id
    char point[PATH_MAX];
    char type[64];
    char source[PATH_MAX];
};

// Reads /proc/self/mountinfo and /run/mount/utab, once each, and looks up
// the mounts `ids` (`fuse` says which statfs found FUSE) there: `found` is
// the first that a user other than root and `user` made.
StepError<TrustRead> find_user_mount(const uint64_t* ids, const bool* fuse, size_t count, uid_t user, UserMount& found);

}  // namespace tandrel
