// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/writer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstddef>

#include "util/open_flags.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

// Whether an open file or directory is immutable or append-only, the two
// inode flags that forbid taking a name away: an immutable file or
// directory changes in no way, an append-only directory only gains names,
// an append-only file is never replaced. Neither where the file system
// keeps no such flags. The flags are an int, whatever the call's number
// says.
bool names_fixed(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

StepError<WriteStep> fixed_names_refusal(int device_dir, int info)
{
    if (names_fixed(device_dir))
        return refused(WriteStep::DirFixed);
    if (names_fixed(info))
        return refused(WriteStep::InfoFixed);
    return no_failure<WriteStep>();
}

constexpr uid_t kRootUser = 0;

// The kernel's directory entries as getdents64 returns them (struct
// linux_dirent64, which no exported header defines): the C library's
// dirent64 has the same layout.
static_assert(offsetof(dirent64, d_ino) == 0 && sizeof(dirent64::d_ino) == 8);
static_assert(offsetof(dirent64, d_reclen) == 16 && sizeof(dirent64::d_reclen) == 2);
static_assert(offsetof(dirent64, d_name) == 19);
constexpr size_t kDirectoryReadSize = 4096;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `name` is one of ours: ".tandrel-<pid>-<attempt>", both numbers
// in decimal, nothing after them.
bool is_temp_name(const char* name)
{
    if (strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0)
        return false;
    const char* p = name + sizeof kTempPrefix - 1;
    for (int number = 0; number < 2; ++number) {
        if (!is_digit(*p))
            return false;
        while (is_digit(*p))
            ++p;
        if (number == 0 && *p++ != '-')
            return false;
    }
    return *p == '\0' && strlen(name) < kTempNameSize;
}

// Looks through the device directory for a name of ours that is another
// link to the backup whose status is `backup`: 0 with the name in `found`,
// -ENOENT when there is none, or the -errno of the call that failed. Read
// through a descriptor of its own, so that the device directory's is left
// as it was.
int find_own_link(int device_dir, const struct stat& backup, char (&found)[kTempNameSize])
{
    UniqueFd listing(openat(device_dir, ".", kDirectoryOpenFlags));
    if (!listing)
        return -errno;
    alignas(dirent64) char entries[kDirectoryReadSize];
    for (;;) {
        const ssize_t got = getdents64(listing.get(), entries, sizeof entries);
        if (got <= 0)
            return got == 0 ? -ENOENT : -errno;
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (!is_temp_name(entry->d_name))
                continue;
            struct stat st;
            if (fstatat(device_dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return -errno;
            if (st.st_dev == backup.st_dev && st.st_ino == backup.st_ino) {
                memcpy(found, entry->d_name, strlen(entry->d_name) + 1);
                return 0;
            }
        }
    }
}

// A trusted backup has no other name, or one other that is ours.
WriteResult judge_links(int device_dir, const struct stat& backup, WriteResult result)
{
    if (backup.st_nlink == 1)
        return result;
    if (backup.st_nlink == kBackupLinksWithLeftover) {
        const int found = find_own_link(device_dir, backup, result.leftover);
        if (found == 0)
            return result;
        if (found != -ENOENT)
            result.failure = {WriteStep::BackupLinkSearch, found};
        else
            result.failure = refused(WriteStep::BackupLinks);
    } else {
        result.failure = refused(WriteStep::BackupLinks);
    }
    result.backup = Backup::Missing;
    return result;
}

}  // namespace

WriteResult look_for_backup(int device_dir, uid_t info_owner)
{
    struct stat st;
    if (fstatat(device_dir, kBackupName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? WriteResult{no_failure<WriteStep>(), Backup::Missing}
                               : WriteResult{failed_call(WriteStep::BackupStatus), Backup::Missing};
    WriteResult result{no_failure<WriteStep>(), Backup::Missing, WrittenFile::None, st.st_uid, st.st_nlink};
    if (!S_ISREG(st.st_mode))
        result.failure = refused(WriteStep::BackupNotRegular);
    else if ((st.st_mode & 077) != 0)
        result.failure = refused(WriteStep::BackupGrantsOthers);
    else if (st.st_uid != kRootUser && st.st_uid != info_owner)
        result.failure = refused(WriteStep::BackupOwner);
    if (result.failure.failed())
        return result;
    result.backup = Backup::Usable;
    return judge_links(device_dir, st, result);
}

WriteResult check_before_writing(const DeviceUpdate& update)
{
    WriteResult result = look_for_backup(update.dir, update.old_info.st_uid);
    if (!result.failure.failed())
        result.failure = fixed_names_refusal(update.dir, update.info);
    return result;
}

}  // namespace tandrel
