#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "bondfile/key_table.h"
#include "util/secret_buffer.h"

namespace tandrel {

// The file a device's key lives in, and the name under which it is kept as
// it was before we first changed it.
inline constexpr char kInfoName[] = "info";
inline constexpr char kBackupName[] = "info.before-tandrel";

// A directory of the store that the device pass works in, with the process
// id that names our temporary files there.
struct WorkDir {
    int fd;
    long pid;
};

// What is found under the backup's name. Only a regular file that grants
// nothing to group or others is trusted: it holds a key.
enum class Backup { Missing, Usable, NotRegular, GrantsOthers, StatusFailed };

// Looks for the backup in a device directory without following a link.
Backup look_for_backup(int device_dir);

enum class ReplaceResult { Updated, Failure };

// Makes sure the device has a complete backup, then writes `content` with the
// new key at `key_offset` to a new file that takes the place of its info.
// `old_info` is the status of the info file being replaced.
ReplaceResult replace_key(WorkDir device, SecretBuffer& content, size_t key_offset,
                          const struct stat& old_info, const KeyEntry& entry);

} // namespace tandrel
