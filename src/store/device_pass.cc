#include "store/device_pass.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/info_check.h"
#include "store/replace.h"
#include "util/io.h"
#include "util/open_flags.h"
#include "util/secret_buffer.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr off_t kMaxInfoSize = 65536;
constexpr uid_t kRootUser = 0;
constexpr gid_t kRootGroup = 0;

DeviceFinding failed(StepError<DeviceStep> failure)
{
    return {DeviceOutcome::Failure, failure, {}};
}

// Right after a failed open: an absent directory or info only means the
// device is not in the store.
DeviceFinding missing_or_failed(DeviceStep step)
{
    const StepError<DeviceStep> failure = failed_call(step);
    return {failure.error == -ENOENT ? DeviceOutcome::NotInStore : DeviceOutcome::Failure, failure, {}};
}

// Whether the daemon, which runs as root but without the capability to
// override file permissions, may read a file of this owner, group and mode:
// by the owner's bits when root owns it, else by the group's when its group
// is root's, else by the others'.
bool daemon_may_read(uid_t owner, gid_t group, mode_t mode)
{
    if (owner == kRootUser)
        return (mode & S_IRUSR) != 0;
    if (group == kRootGroup)
        return (mode & S_IRGRP) != 0;
    return (mode & S_IROTH) != 0;
}

// The info that a device is left with: the file as it is when it holds the
// key already, else the new file (old owner and group, the mode that
// replace_key gives it).
bool daemon_may_read_what_is_left(bool holds_key, const struct stat& info)
{
    const mode_t mode = holds_key ? info.st_mode : new_info_mode(info.st_mode);
    return daemon_may_read(info.st_uid, info.st_gid, mode);
}

// One device: read, decide, and for a key that differs hand the update to
// the writer.
DeviceOutcome sync_device(int adapter_dir, long pid, const KeyEntry& entry, UpdateWriter write,
                          DeviceListener listener)
{
    DeviceFiles files;
    DeviceFinding finding = inspect_device(adapter_dir, entry, files);
    WriteResult written{{WriteStep::None, 0}, Backup::Missing};
    if (finding.outcome == DeviceOutcome::Updated) {
        written = write({files.dir(), files.info(), pid, finding.verdict.key_offset, files.info_attributes(), entry},
                        files.content());
        if (written.failure.failed())
            finding.outcome = DeviceOutcome::Failure;
    }
    if (listener.heard != nullptr)
        listener.heard(listener.context, {entry, finding, written, files});
    return finding.outcome;
}

} // namespace

DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files)
{
    files.dir_ = open_directory(adapter_dir, entry.address);
    if (!files.dir_)
        return missing_or_failed(DeviceStep::DeviceDir);
    files.info_ = UniqueFd(openat(files.dir(), kInfoName, kReadOnlyNonBlockingFlags));
    if (!files.info_)
        return missing_or_failed(DeviceStep::Info);

    struct stat& st = files.info_attributes_;
    if (fstat(files.info_.get(), &st) != 0)
        return failed(failed_call(DeviceStep::InfoStat));
    if (!S_ISREG(st.st_mode))
        return failed(refused(DeviceStep::InfoNotRegular));
    if (st.st_size < 1)
        return failed(refused(DeviceStep::InfoEmpty));
    if (st.st_size > kMaxInfoSize)
        return failed(refused(DeviceStep::InfoTooLarge));
    SecretBuffer& content = files.content_;
    if (!content.allocate(static_cast<size_t>(st.st_size)))
        return failed(refused(DeviceStep::OutOfMemory));
    if (int r = read_all(files.info_.get(), content.data(), content.size()); r < 0)
        return failed(step_result(DeviceStep::InfoRead, r));

    const InfoVerdict verdict = check_info({content.data(), content.size()},
                                           std::span<const char, kLinkKeyTextLength>(entry.link_key, kLinkKeyTextLength));
    // A key the daemon cannot read is of no use; a device left so is a
    // failure, and nothing is written for it.
    if (!verdict.takes_key())
        return {DeviceOutcome::NotApplicable, {DeviceStep::None, 0}, verdict};
    if (!daemon_may_read_what_is_left(verdict.holds_key, st))
        return {DeviceOutcome::Failure, refused(DeviceStep::DaemonCannotRead), verdict};
    return {verdict.holds_key ? DeviceOutcome::AlreadyCurrent : DeviceOutcome::Updated, {DeviceStep::None, 0}, verdict};
}

void tally(PassTally& counts, DeviceOutcome outcome)
{
    switch (outcome) {
    case DeviceOutcome::Failure:
        ++counts.errors;
        break;
    case DeviceOutcome::AlreadyCurrent:
    case DeviceOutcome::Updated:
        ++counts.handled;
        break;
    case DeviceOutcome::NotInStore:
    case DeviceOutcome::NotApplicable:
        break;
    }
}

PassTally run_device_pass(StoreDirs dirs, const KeyTable& table, UpdateWriter write, DeviceListener listener)
{
    PassTally counts;
    if (table.count() == 0)
        return counts;
    const long pid = getpid();
    for (size_t i = 0; i < table.count(); ++i)
        tally(counts, sync_device(dirs.adapter.get(), pid, table[i], write, listener));
    return counts;
}

} // namespace tandrel
