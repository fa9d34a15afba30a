#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "bondfile/key_table.h"
#include "util/secret_buffer.h"

namespace tandrel {

// Name under which a device's info file is kept as it was before we first
// changed it.
inline constexpr char kBackupName[] = "info.before-tandrel";

enum class ReplaceResult { Updated, Error };

// Makes sure the device has a complete backup, then writes `content` with the
// new key at `key_offset` to a new file that takes the place of "info".
// `old_info` is the status of the info file being replaced; `pid` names the
// temporary files.
ReplaceResult replace_key(int device_dir, SecretBuffer& content, size_t key_offset,
                          const struct stat& old_info, const KeyEntry& entry, long pid);

} // namespace tandrel
