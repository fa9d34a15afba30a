// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "bondfile/key_table.h"
#include "util/secret_buffer.h"
#include "util/step_error.h"

namespace tandrel {

// The file a device's key lives in, and the name under which it is kept as
// it was before we first changed it.
inline constexpr char kInfoName[] = "info";
inline constexpr char kBackupName[] = "info.before-tandrel";

// The names of our own temporary files in a device directory are
// ".tandrel-<pid>-<attempt>"; a buffer of this size holds any of them.
inline constexpr char kTempPrefix[] = ".tandrel-";
inline constexpr size_t kTempNameSize = 64;

// What an update finds under the backup's name before it begins: nothing
// yet, so it makes the backup first, or a backup it trusts and keeps. Only
// a regular file that grants nothing to group or others, owned by root or
// by info's owner, and with no other name is trusted, for it holds a key
// and is what a restore copies back into info; anything else there stops
// the update at one of the Backup steps below: it is never replaced, and
// info would be left without a backup that holds its old key.
//
// The one other name allowed is our own: where the backup is named by a
// hard link (see replace.cc), a crash between the link and the removal of
// the temporary name leaves that name as a second link. It holds the very
// backup we made, so it is removed and the backup kept; otherwise a power
// cut at that moment would fail the device at every later run.
enum class Backup { Missing, Usable };

// The files an update writes, in this order: the backup (when there is none
// yet), then the new info. None: no file yet, at the checks before writing.
enum class WrittenFile { None, Backup, Info };

// The steps of a device's update, in the order they are made: the checks
// before anything is written, then the steps of writing a file, which are
// the same for both files (WriteResult::file says which).
enum class WriteStep {
    None,
    BackupStatus,        // the status of an existing backup
    BackupNotRegular,    // an existing backup that is not a regular file
    BackupGrantsOthers,  // an existing backup that grants group or others permissions
    BackupOwner,         // an existing backup owned by neither root nor info's owner
    BackupLinks,         // an existing backup with another name that is not our own leftover
    BackupLinkSearch,    // reading the device directory for our own leftover name
    DirFixed,            // an immutable or append-only device directory
    InfoFixed,           // an immutable or append-only info
    LeftoverRemove,      // removing our own leftover second name of the backup
    Create,              // creating the file's temporary file in the device directory
    Owner,               // info only: giving it the old info's owner and group
    Mode,                // info only: giving it the old info's mode, limited to 0600
    Write,
    Sync,
    Close,
    Name,  // giving it its name: the backup's never replacing one, info's over the old info
    DirSync,
};

// The mode the new info gets: the old one, with only the owner's read and
// write bits kept. Its owner and group stay.
inline mode_t new_info_mode(mode_t old_mode)
{
    constexpr mode_t kKeptModeBits = 0600;
    return old_mode & kKeptModeBits;
}

// The links of a trusted backup that has our own leftover name beside its
// own (see Backup).
inline constexpr nlink_t kBackupLinksWithLeftover = 2;

// What a writer did with an update, or would do: the step that failed (None
// when done) and the file it was writing then, and, unless the backup was
// refused, what it found under the
// backup's name before it began. Of an existing backup: its owner and
// number of links, and our own leftover second name for it ("" when none),
// which the update removes first.
struct WriteResult {
    StepError<WriteStep> failure;
    Backup backup;
    WrittenFile file = WrittenFile::None;
    uid_t backup_owner = 0;
    nlink_t backup_links = 0;
    char leftover[kTempNameSize] = "";
};

// One device's update, as the device pass hands it to a writer: its
// directory and its open info, the process id that names our temporary
// files there (taken once per pass), where the key sits in info's content,
// the status of the info being replaced and the entry that holds the new key.
struct DeviceUpdate {
    int dir;
    int info;
    long pid;
    size_t key_offset;
    const struct stat& old_info;
    const KeyEntry& entry;
};

// The writer the device pass hands each update to: replace_key, which makes
// it, or predict_update, which only says whether it would be made.
using UpdateWriter = WriteResult (*)(const DeviceUpdate& update, SecretBuffer& content);

// What both writers check first, before anything is written: the backup
// they find (see Backup; a leftover name of ours is found, not removed), then whether the device directory or info is
// immutable or append-only, which would refuse them to take any name away
// (each temporary one, and info's old file): the step that refuses, or
// None.
WriteResult check_before_writing(const DeviceUpdate& update);

// Looks for the backup in a device directory without following a link,
// and judges it for an info owned by `info_owner`.
WriteResult look_for_backup(int device_dir, uid_t info_owner);

}  // namespace tandrel
