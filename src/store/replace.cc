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
// A backup is trusted only as a regular file that grants nothing to group or
// others, since it holds a key.
constexpr mode_t kBackupCheckMask = S_IFMT | 077;

// A file we create under a name of our own in a device directory. Unless it
// was given its final name, it is closed and removed when it goes out of
// scope, so no failure leaves it behind.
class TempFile {
public:
    TempFile(int dir, long pid) : dir_(dir)
    {
        for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
            snprintf(name_, sizeof name_, ".tandrel-%ld-%u", pid, attempt);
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
#ifndef TANDREL_POWERCUT_SKIP_TEMP_FSYNC // defined only by the power-cut harness's self-test build
        return write_all(fd_.get(), content.data(), content.size()) == 0 && fsync(fd_.get()) == 0;
#else
        return write_all(fd_.get(), content.data(), content.size()) == 0;
#endif
    }

    bool close() { return fd_.close(); }

    // Gives the closed file its final name; from then on it is no longer ours
    // to remove.
    bool rename_to(const char* name, unsigned flags)
    {
        if (renameat2(dir_, name_, dir_, name, flags) != 0)
            return false;
        created_ = false;
        return true;
    }

private:
    int dir_;
    UniqueFd fd_;
    bool created_ = false;
    char name_[64];
};

enum class Backup { Missing, Usable, Unusable };

Backup look_for_backup(int dir)
{
    struct stat st;
    if (fstatat(dir, kBackupName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Backup::Missing : Backup::Unusable;
    return (st.st_mode & kBackupCheckMask) == S_IFREG ? Backup::Usable : Backup::Unusable;
}

// A backup, once there, is never rewritten: it keeps the oldest content. A
// new one is written under a temporary name and only then given its own, so
// a crash can never leave a partial backup that later runs would trust; it
// is made durable before info can change.
bool ensure_backup(int dir, const SecretBuffer& content, long pid)
{
    Backup found = look_for_backup(dir);
    if (found != Backup::Missing)
        return found == Backup::Usable;

    TempFile backup(dir, pid);
    if (!backup.is_open() || !backup.write_synced(content) || !backup.close())
        return false;
    if (!backup.rename_to(kBackupName, RENAME_NOREPLACE))
        return errno == EEXIST && look_for_backup(dir) == Backup::Usable;
    return fsync(dir) == 0;
}

} // namespace

ReplaceResult replace_key(int device_dir, SecretBuffer& content, size_t key_offset,
                          const struct stat& old_info, const KeyEntry& entry, long pid)
{
    if (!ensure_backup(device_dir, content, pid))
        return ReplaceResult::Error;

    memcpy(content.data() + key_offset, entry.link_key, kLinkKeyTextLength);

    TempFile next(device_dir, pid);
    if (!next.is_open() || fchown(next.fd(), old_info.st_uid, old_info.st_gid) != 0 ||
        fchmod(next.fd(), old_info.st_mode & kKeptModeBits) != 0 || !next.write_synced(content) ||
        !next.close() || !next.rename_to("info", 0))
        return ReplaceResult::Error;
    return fsync(device_dir) == 0 ? ReplaceResult::Updated : ReplaceResult::Error;
}

} // namespace tandrel
