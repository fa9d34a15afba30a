// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "util/io.h"
#include "util/open_flags.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr unsigned kTempAttempts = 100;
static_assert(ENOTSUP == EOPNOTSUPP, "one errno for both \"not supported\" names on Linux");

// Gives `from` the name `to` in `dir` unless `to` exists (then -EEXIST).
// Some network and FUSE file systems cannot rename without replacing (EINVAL,
// or "not supported"); there a hard link does the same, just as atomically
// and never replacing, and the old name is removed after it. If that removal
// fails, the new link goes again, so that a failure never leaves the file
// under two names; only a crash between the two can, and the next run
// removes that name of ours (see Backup in writer.h).
int rename_no_replace(int dir, const char* from, const char* to)
{
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -errno;
    if (linkat(dir, from, dir, to, 0) != 0)
        return -errno;
    if (unlinkat(dir, from, 0) == 0)
        return 0;
    const int error = errno;
    unlinkat(dir, to, 0);
    return -error;
}

// A file we create under a name of our own in a device directory. Unless it
// was given its final name, it is closed and removed when it goes out of
// scope, so no failure leaves it behind. Every operation returns 0 or a
// negative errno.
class TempFile {
public:
    TempFile(int dir, long pid) : dir_(dir)
    {
        for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
            snprintf(name_, sizeof name_, "%s%ld-%u", kTempPrefix, pid, attempt);
            fd_ = UniqueFd(openat(dir_, name_, kNewFileFlags, kNewFileMode));
            if (fd_) {
                created_ = true;
                break;
            }
            open_error_ = -errno;
            if (open_error_ != -EEXIST)
                break;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        fd_.reset();
        if (created_)
            unlinkat(dir_, name_, 0);
    }

    int open_result() const { return created_ ? 0 : open_error_; }
    int fd() const { return fd_.get(); }

    int write(const SecretBuffer& content) { return write_all(fd_.get(), content.data(), content.size()); }
    int close() { return fd_.close(); }

    // Give the closed file its final name, replacing a file of that name or
    // not; from then on it is no longer ours to remove.
    int rename_over(const char* name) { return given_name(call_result(renameat(dir_, name_, dir_, name))); }
    int rename_beside(const char* name) { return given_name(rename_no_replace(dir_, name_, name)); }

private:
    int given_name(int result)
    {
        if (result == 0)
            created_ = false;
        return result;
    }

    int dir_;
    UniqueFd fd_;
    bool created_ = false;
    int open_error_ = 0;  // the -errno of the last create
    char name_[kTempNameSize];
};

bool is_usable(const WriteResult& found)
{
    return !found.failure.failed() && found.backup == Backup::Usable;
}

// A backup, once there, is never rewritten: it keeps the oldest content. A
// new one is written under a temporary name and only then given its own, so
// a crash can never leave a partial backup that later runs would trust; it
// is made durable before info can change.
StepError<WriteStep> make_backup(const DeviceUpdate& update, const SecretBuffer& content)
{
    TempFile backup(update.dir, update.pid);
    if (int r = backup.open_result(); r < 0)
        return step_result(WriteStep::BackupCreate, r);
    if (int r = backup.write(content); r < 0)
        return step_result(WriteStep::BackupWrite, r);
    if (int r = sync_written_file(backup.fd()); r < 0)
        return step_result(WriteStep::BackupSync, r);
    if (int r = backup.close(); r < 0)
        return step_result(WriteStep::BackupClose, r);
    if (int r = backup.rename_beside(kBackupName); r < 0) {
        // Another run made it meanwhile: a usable one is just as good.
        if (r == -EEXIST && is_usable(look_for_backup(update.dir, update.old_info.st_uid)))
            return no_failure<WriteStep>();
        return step_result(WriteStep::BackupName, r);
    }
    return step_result(WriteStep::BackupDirSync, call_result(fsync(update.dir)));
}

StepError<WriteStep> write_new_info(const DeviceUpdate& update, const SecretBuffer& content)
{
    TempFile next(update.dir, update.pid);
    if (int r = next.open_result(); r < 0)
        return step_result(WriteStep::InfoCreate, r);
    if (fchown(next.fd(), update.old_info.st_uid, update.old_info.st_gid) != 0)
        return failed_call(WriteStep::InfoOwner);
    if (fchmod(next.fd(), new_info_mode(update.old_info.st_mode)) != 0)
        return failed_call(WriteStep::InfoMode);
    if (int r = next.write(content); r < 0)
        return step_result(WriteStep::InfoWrite, r);
    if (int r = sync_written_file(next.fd()); r < 0)
        return step_result(WriteStep::InfoSync, r);
    if (int r = next.close(); r < 0)
        return step_result(WriteStep::InfoClose, r);
    if (int r = next.rename_over(kInfoName); r < 0)
        return step_result(WriteStep::InfoRename, r);
    return step_result(WriteStep::InfoDirSync, call_result(fsync(update.dir)));
}

}  // namespace

WriteResult replace_key(const DeviceUpdate& update, SecretBuffer& content)
{
    WriteResult result = check_before_writing(update);
    if (result.failure.failed())
        return result;
    // Our own second name of the backup, left by a crash: the backup is
    // kept, the name goes.
    if (result.leftover[0] != '\0') {
        result.failure = step_result(WriteStep::LeftoverRemove, call_result(unlinkat(update.dir, result.leftover, 0)));
        if (result.failure.failed())
            return result;
    }
    if (result.backup == Backup::Missing) {
        result.failure = make_backup(update, content);
        if (result.failure.failed())
            return result;
    }
    memcpy(content.data() + update.key_offset, update.entry.link_key, kLinkKeyTextLength);
    result.failure = write_new_info(update, content);
    return result;
}

}  // namespace tandrel
