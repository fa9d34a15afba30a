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

// What an update finds under the backup's name before it begins: nothing
// yet, so it makes the backup first, or a backup it trusts and keeps. Only
// a regular file that grants nothing to group or others is trusted, for it
// holds a key; anything else there stops the update at one of the Backup
// steps below: it is never replaced, and info would be left without a
// backup that holds its old key.
enum class Backup { Missing, Usable };

// The steps of a device's update, in the order they are made: the backup's
// (when there is none yet), then the new info's.
enum class WriteStep {
    None,
    BackupStatus,        // the status of an existing backup
    BackupNotRegular,    // an existing backup that is not a regular file
    BackupGrantsOthers,  // an existing backup that grants group or others permissions
    DirFixed,            // an immutable or append-only device directory
    InfoFixed,           // an immutable or append-only info
    BackupCreate,        // creating the backup's temporary file in the device directory
    BackupWrite,
    BackupSync,
    BackupClose,
    BackupName,          // giving it its name, never replacing one
    BackupDirSync,
    InfoCreate,          // creating the new info's temporary file
    InfoOwner,           // giving it the old info's owner and group
    InfoMode,            // giving it the old info's mode, limited to 0600
    InfoWrite,
    InfoSync,
    InfoClose,
    InfoRename,          // renaming it over info
    InfoDirSync,
};

// The mode the new info gets: the old one, with only the owner's read and
// write bits kept. Its owner and group stay.
inline mode_t new_info_mode(mode_t old_mode)
{
    constexpr mode_t kKeptModeBits = 0600;
    return old_mode & kKeptModeBits;
}

// An update takes names away in the device directory (each temporary one,
// and info's old file): the step at which an immutable or append-only
// directory or info refuses that to any process, or None. Checked before
// anything is written, as a temporary file could not even be removed there.
StepError<WriteStep> fixed_names_refusal(int device_dir, int info);

// What a writer did with an update, or would do: the step that failed (None
// when done) and, unless the backup was refused, what it found under the
// backup's name before it began.
struct WriteResult {
    StepError<WriteStep> failure;
    Backup backup;
};

// The first step of both writers: looks for the backup in a device
// directory without following a link.
WriteResult look_for_backup(int device_dir);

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

// The writer that makes the update: makes sure the device has a complete
// backup of info's `content`, then puts the new key in the content and
// writes it to a new file that takes the place of info.
WriteResult replace_key(const DeviceUpdate& update, SecretBuffer& content);

// The writer that only predicts: runs the preconditions of replace_key's
// steps (an existing backup, an immutable or append-only directory or info,
// and what the kernel decides for this process: the device directory's
// write permission, the owner, group and mode the new file must get)
// without writing anything, and names the step that would fail. It leaves
// the content alone. Only tandrel-explain links it.
WriteResult predict_update(const DeviceUpdate& update, SecretBuffer& content);

// Makes a written file durable before it is given its name. A function of
// its own so that the power-cut harness's self-test can link a build that
// leaves this out and show that the harness catches it.
int sync_written_file(int fd);

} // namespace tandrel
