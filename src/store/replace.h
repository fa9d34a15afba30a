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
// directory, the process id that names our temporary files there (taken
// once per pass), where the key sits in info's content, the status of the
// info being replaced and the entry that holds the new key.
struct DeviceUpdate {
    int dir;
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
// steps that the kernel decides for this process (an existing backup, the
// device directory's write permission, the owner, group and mode the new
// file must get) without writing anything, and names the step that would
// fail. It leaves the content alone. Only tandrel-explain links it.
WriteResult predict_update(const DeviceUpdate& update, SecretBuffer& content);

// Makes a written file durable before it is given its name. A function of
// its own so that the power-cut harness's self-test can link a build that
// leaves this out and show that the harness catches it.
int sync_written_file(int fd);

} // namespace tandrel
