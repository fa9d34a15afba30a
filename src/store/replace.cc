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
constexpr mode_t kKeptModeBits = 0600;

// Gives `from` the name `to` in `dir` unless `to` exists (then false with
// EEXIST). Some network and FUSE file systems cannot rename without
// replacing (EINVAL); there a hard link does the same, just as atomically and
// never replacing, and the old name is removed after it.
bool rename_no_replace(int dir, const char* from, const char* to)
{
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (linkat(dir, from, dir, to, 0) != 0)
        return false;
    unlinkat(dir, from, 0);
    return true;
}

// A file we create under a name of our own in a device directory. Unless it
// was given its final name, it is closed and removed when it goes out of
// scope, so no failure leaves it behind.
class TempFile {
public:
    explicit TempFile(WorkDir dir) : dir_(dir.fd)
    {
        for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
            snprintf(name_, sizeof name_, ".tandrel-%ld-%u", dir.pid, attempt);
            fd_ = UniqueFd(openat(dir_, name_, kNewFileFlags, kNewFileMode));
            if (fd_ || errno != EEXIST)
                break;
        }
        created_ = static_cast<bool>(fd_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        fd_.reset();
        if (created_)
            unlinkat(dir_, name_, 0);
    }

    bool is_open() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }

    bool write_synced(const SecretBuffer& content)
    {
        return write_all(fd_.get(), content.data(), content.size()) == 0 && fsync(fd_.get()) == 0;
    }

    bool close() { return fd_.close(); }

    // Give the closed file its final name, replacing a file of that name or
    // not; from then on it is no longer ours to remove.
    bool rename_over(const char* name) { return given_name(renameat(dir_, name_, dir_, name) == 0); }
    bool rename_beside(const char* name) { return given_name(rename_no_replace(dir_, name_, name)); }

private:
    bool given_name(bool renamed)
    {
        if (renamed)
            created_ = false;
        return renamed;
    }

    int dir_;
    UniqueFd fd_;
    bool created_ = false;
    char name_[64];
};

// A backup, once there, is never rewritten: it keeps the oldest content. A
// new one is written under a temporary name and only then given its own, so
// a crash can never leave a partial backup that later runs would trust; it
// is made durable before info can change. True when a usable backup is in
// place, found or made.
bool backup_in_place(WorkDir device, const SecretBuffer& content)
{
    Backup found = look_for_backup(device.fd);
    if (found != Backup::Missing)
        return found == Backup::Usable;

    TempFile backup(device);
    if (!backup.is_open() || !backup.write_synced(content) || !backup.close())
        return false;
    if (!backup.rename_beside(kBackupName))
        return errno == EEXIST && look_for_backup(device.fd) == Backup::Usable;
    return fsync(device.fd) == 0;
}

} // namespace

Backup look_for_backup(int device_dir)
{
    struct stat st;
    if (fstatat(device_dir, kBackupName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Backup::Missing : Backup::StatusFailed;
    if (!S_ISREG(st.st_mode))
        return Backup::NotRegular;
    return (st.st_mode & 077) == 0 ? Backup::Usable : Backup::GrantsOthers;
}

ReplaceResult replace_key(WorkDir device, SecretBuffer& content, size_t key_offset,
                          const struct stat& old_info, const KeyEntry& entry)
{
    if (!backup_in_place(device, content))
        return ReplaceResult::Failure;

    memcpy(content.data() + key_offset, entry.link_key, kLinkKeyTextLength);

    TempFile next(device);
    if (!next.is_open() || fchown(next.fd(), old_info.st_uid, old_info.st_gid) != 0 ||
        fchmod(next.fd(), old_info.st_mode & kKeptModeBits) != 0 || !next.write_synced(content) ||
        !next.close() || !next.rename_over(kInfoName))
        return ReplaceResult::Failure;
    return fsync(device.fd) == 0 ? ReplaceResult::Updated : ReplaceResult::Failure;
}

} // namespace tandrel
