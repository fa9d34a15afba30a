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

// Removes the name `name` in `dir`: 0, or its -errno. Runs that overlap may
// each take the other's name of ours for a crash's leftover and remove it
// first: a name already gone is removed, as wanted.
int remove_our_name(int dir, const char* name)
{
    const int removed = call_result(unlinkat(dir, name, 0));
    return removed == -ENOENT ? 0 : removed;
}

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
    const int error = remove_our_name(dir, from);
    if (error < 0)
        unlinkat(dir, to, 0);
    return error;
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

// How a written file takes its name: over the file of that name, or never
// replacing one, where a file already there that passes as the backup is
// just as good (another run made it meanwhile).
enum class Naming { Replace, KeepUsableBackup };

// One of the two files an update writes, and how.
struct FilePlan {
    WrittenFile file;
    const char* name;
    bool takes_old_owner;  // the old info's owner and group, and its mode limited to 0600
    Naming naming;
};

// A backup, once there, is never rewritten: it keeps the oldest content. It
// is made durable before info can change.
constexpr FilePlan kBackupPlan = {WrittenFile::Backup, kBackupName, false, Naming::KeepUsableBackup};
constexpr FilePlan kInfoPlan = {WrittenFile::Info, kInfoName, true, Naming::Replace};

int give_name(TempFile& temp, const FilePlan& plan)
{
    return plan.naming == Naming::Replace ? temp.rename_over(plan.name) : temp.rename_beside(plan.name);
}

// Writes `content` to a new file under a temporary name and only then gives
// it its own, so a crash never leaves a partial file under that name; the
// content is durable before the name is given.
StepError<WriteStep> write_file(const DeviceUpdate& update, const SecretBuffer& content, const FilePlan& plan)
{
    TempFile temp(update.dir, update.pid);
    if (int r = temp.open_result(); r < 0)
        return step_result(WriteStep::Create, r);
    if (plan.takes_old_owner) {
        if (fchown(temp.fd(), update.old_info.st_uid, update.old_info.st_gid) != 0)
            return failed_call(WriteStep::Owner);
        if (fchmod(temp.fd(), new_info_mode(update.old_info.st_mode)) != 0)
            return failed_call(WriteStep::Mode);
    }
    if (int r = temp.write(content); r < 0)
        return step_result(WriteStep::Write, r);
    if (int r = sync_written_file(temp.fd()); r < 0)
        return step_result(WriteStep::Sync, r);
    if (int r = temp.close(); r < 0)
        return step_result(WriteStep::Close, r);
    if (int r = give_name(temp, plan); r < 0) {
        if (r == -EEXIST && plan.naming == Naming::KeepUsableBackup &&
            is_usable(look_for_backup(update.dir, update.old_info.st_uid)))
            return no_failure<WriteStep>();
        return step_result(WriteStep::Name, r);
    }
    return step_result(WriteStep::DirSync, call_result(fsync(update.dir)));
}

// Writes one file of the update into `result`: false, with the step and the
// file, when it failed.
bool wrote(WriteResult& result, const DeviceUpdate& update, const SecretBuffer& content, const FilePlan& plan)
{
    result.failure = write_file(update, content, plan);
    if (!result.failure.failed())
        return true;
    result.file = plan.file;
    return false;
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
        result.failure = step_result(WriteStep::LeftoverRemove, remove_our_name(update.dir, result.leftover));
        if (result.failure.failed())
            return result;
    }
    if (result.backup == Backup::Missing && !wrote(result, update, content, kBackupPlan))
        return result;
    memcpy(content.data() + update.key_offset, update.entry.link_key, kLinkKeyTextLength);
    wrote(result, update, content, kInfoPlan);
    return result;
}

}  // namespace tandrel
