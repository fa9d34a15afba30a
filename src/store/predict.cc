// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The predicting writer: replace_key's own refusals before it writes (a
// backup it cannot trust, names it cannot take away), then what the kernel
// will decide for this process at each step of replace_key that depends on
// who runs it, found without writing anything. The unit runs tandrel as root with no capabilities and
// in a user namespace that maps only root, so "running as root" alone
// decides none of these.

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "store/predict.h"
#include "util/io.h"
#include "util/open_flags.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

// The layout of the kernel's capability interface (version 3: two 32-bit
// words per set).
static_assert(sizeof(__user_cap_header_struct) == 8);
static_assert(sizeof(__user_cap_data_struct) == 12);
static_assert(_LINUX_CAPABILITY_U32S_3 == 2);

// Whether this process holds `capability` in its effective set now.
bool effective(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const auto word = static_cast<unsigned>(capability) / 32;
    const auto bit = static_cast<unsigned>(capability) % 32;
    return (data[word].effective >> bit & 1u) != 0;
}

// Whether `id` is one this process's user namespace maps, from
// /proc/self/uid_map or gid_map ("inside outside count" lines). An id it
// does not map is shown by stat as the overflow id, and the kernel refuses
// to give it to a file (EINVAL). Without /proc to ask, every id counts as
// mapped, as in the initial namespace.
bool is_mapped(const char* map_path, unsigned id)
{
    UniqueFd map(open(map_path, kReadOnlyFileFlags));
    if (!map)
        return true;
    char text[4096];
    const long got = read_some(map.get(), text, sizeof text - 1);
    if (got <= 0)
        return true;
    text[got] = '\0';
    const char* p = text;
    while (*p != '\0') {
        uint64_t field[3] = {0, 0, 0};
        for (uint64_t& value : field) {
            while (*p == ' ')
                ++p;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        }
        if (id >= field[0] && id - field[0] < field[2])
            return true;
        while (*p != '\0' && *p++ != '\n') {
        }
    }
    return false;
}

bool in_groups(gid_t gid)
{
    if (gid == getegid())
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid)
            return true;
    return false;
}

// May this process create files in the device directory? The kernel's own
// check with the effective ids and capabilities: search and write
// permission, and a file system mounted for writing.
StepError<WriteStep> creation(int dir, WriteStep step)
{
    if (faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return failed_call(step);
    return no_failure<WriteStep>();
}

// The new file is created with our effective user id, and our effective
// group id unless the directory passes its own group on (set-group-ID).
// Giving it the old info's owner and group (fchown), then its mode (fchmod,
// which only the owner may do) is what the kernel checks.
StepError<WriteStep> ownership(int dir, const struct stat& old_info)
{
    struct stat dir_status;
    if (fstat(dir, &dir_status) != 0)
        return failed_call(WriteStep::Owner);
    const uid_t new_uid = geteuid();
    const gid_t new_gid = (dir_status.st_mode & S_ISGID) != 0 ? dir_status.st_gid : getegid();
    const bool other_owner = old_info.st_uid != new_uid;
    const bool other_group = old_info.st_gid != new_gid;
    if ((other_owner && !is_mapped("/proc/self/uid_map", old_info.st_uid)) ||
        (other_group && !is_mapped("/proc/self/gid_map", old_info.st_gid)))
        return {WriteStep::Owner, -EINVAL};
    const bool may_chown = effective(CAP_CHOWN);
    if ((other_owner || (other_group && !in_groups(old_info.st_gid))) && !may_chown)
        return {WriteStep::Owner, -EPERM};
    if (other_owner && !effective(CAP_FOWNER))
        return {WriteStep::Mode, -EPERM};
    return no_failure<WriteStep>();
}

}  // namespace

WriteResult predict_update(const DeviceUpdate& update, SecretBuffer&)
{
    const int dir = update.dir;
    WriteResult result = check_before_writing(update);
    if (result.failure.failed())
        return result;
    // Removing our own leftover name of the backup, the first change
    // replace_key makes then, takes the same permission as creating a file.
    const bool leftover = result.leftover[0] != '\0';
    result.failure = creation(dir, leftover ? WriteStep::LeftoverRemove : WriteStep::Create);
    if (result.failure.failed()) {
        result.file = leftover                           ? WrittenFile::None
                      : result.backup == Backup::Missing ? WrittenFile::Backup
                                                         : WrittenFile::Info;
        return result;
    }
    result.failure = ownership(dir, update.old_info);
    if (result.failure.failed())
        result.file = WrittenFile::Info;
    return result;
}

}  // namespace tandrel
