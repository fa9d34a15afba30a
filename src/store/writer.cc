// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/writer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace tandrel {
namespace {

// The kernel's inode flags call and the two flags that forbid taking a name
// away: an immutable file or directory changes in no way, an append-only
// directory only gains names, an append-only file is never replaced. The
// flags are an int, whatever the call's number says.
inline constexpr unsigned long kGetInodeFlags = 0x80086601;
inline constexpr int kImmutable = 0x10;
inline constexpr int kAppendOnly = 0x20;
static_assert(FS_IOC_GETFLAGS == kGetInodeFlags);
static_assert(FS_IMMUTABLE_FL == kImmutable && FS_APPEND_FL == kAppendOnly);

// Whether an open file or directory is immutable or append-only; neither
// where the file system keeps no such flags.
bool names_fixed(int fd)
{
    int flags = 0;
    return ioctl(fd, kGetInodeFlags, &flags) == 0 && (flags & (kImmutable | kAppendOnly)) != 0;
}

StepError<WriteStep> fixed_names_refusal(int device_dir, int info)
{
    if (names_fixed(device_dir))
        return refused(WriteStep::DirFixed);
    if (names_fixed(info))
        return refused(WriteStep::InfoFixed);
    return no_failure<WriteStep>();
}

}  // namespace

WriteResult look_for_backup(int device_dir)
{
    struct stat st;
    if (fstatat(device_dir, kBackupName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? WriteResult{no_failure<WriteStep>(), Backup::Missing}
                               : WriteResult{failed_call(WriteStep::BackupStatus), Backup::Missing};
    if (!S_ISREG(st.st_mode))
        return {refused(WriteStep::BackupNotRegular), Backup::Missing};
    if ((st.st_mode & 077) != 0)
        return {refused(WriteStep::BackupGrantsOthers), Backup::Missing};
    return {no_failure<WriteStep>(), Backup::Usable};
}

WriteResult check_before_writing(const DeviceUpdate& update)
{
    WriteResult result = look_for_backup(update.dir);
    if (!result.failure.failed())
        result.failure = fixed_names_refusal(update.dir, update.info);
    return result;
}

}  // namespace tandrel
