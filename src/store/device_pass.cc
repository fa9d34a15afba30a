// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/device_pass.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/info_check.h"
#include "store/listener.h"
#include "store/writer.h"
#include "util/io.h"
#include "util/open_flags.h"
#include "util/secret_buffer.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

constexpr uid_t kRootUser = 0;
constexpr gid_t kRootGroup = 0;

DeviceFinding failed(StepError<DeviceStep> failure)
{
    return {DeviceOutcome::Failure, failure, {}};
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

// A device's open directory and info file and the info's content, owned
// together. The content is wiped and freed first, then info and the
// directory are closed: members go in the reverse of this order.
struct DeviceFiles {
    UniqueFd dir;
    UniqueFd info;
    struct stat info_status {};
    SecretBuffer content;
};

// Right after a failed open, with its result: an absent directory or info
// only means the device is not in the store.
DeviceFinding missing_or_failed(DeviceStep step, int result)
{
    return {result == -ENOENT ? DeviceOutcome::NotInStore : DeviceOutcome::Failure, {step, result}, {}};
}

// Reads the whole of info, which must end where its status said: a file
// that grew meanwhile is being written by someone else, and written back cut
// short it would lose what they added.
StepError<DeviceStep> read_info(DeviceFiles& files)
{
    if (int r = read_all(files.info.get(), files.content.data(), files.content.size()); r < 0)
        return step_result(DeviceStep::InfoRead, r);
    uint8_t more;
    const long got = read_some(files.info.get(), &more, sizeof more);
    if (got < 0)
        return step_result(DeviceStep::InfoRead, static_cast<int>(got));
    return got == 0 ? no_failure<DeviceStep>() : refused(DeviceStep::InfoGrew);
}

// Opens and reads one device's files and judges its info against the entry's
// key, and whether the daemon could read the info that tandrel would leave.
// Reads only: nothing is written.
DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files)
{
    if (int r = open_directory(adapter_dir, entry.address, files.dir); r < 0)
        return missing_or_failed(DeviceStep::DeviceDir, r);
    files.info = UniqueFd(openat(files.dir.get(), kInfoName, kReadOnlyNonBlockingFlags));
    if (int r = call_result(files.info.get()); r < 0)
        return missing_or_failed(DeviceStep::Info, r);

    struct stat& st = files.info_status;
    if (fstat(files.info.get(), &st) != 0)
        return failed(failed_call(DeviceStep::InfoStat));
    if (!S_ISREG(st.st_mode))
        return failed(refused(DeviceStep::InfoNotRegular));
    if (st.st_size < 1)
        return failed(refused(DeviceStep::InfoEmpty));
    if (st.st_size > kMaxInfoSize)
        return failed(refused(DeviceStep::InfoTooLarge));
    if (!files.content.allocate(static_cast<size_t>(st.st_size)))
        return failed(refused(DeviceStep::OutOfMemory));
    if (const StepError<DeviceStep> read = read_info(files); read.failed())
        return failed(read);

    const InfoVerdict verdict =
        check_info({files.content.data(), files.content.size()},
                   std::span<const char, kLinkKeyTextLength>(entry.link_key, kLinkKeyTextLength));
    // A key the daemon cannot read is of no use; a device left so is a
    // failure, and nothing is written for it.
    if (!verdict.takes_key())
        return {DeviceOutcome::NotApplicable, no_failure<DeviceStep>(), verdict};
    if (!daemon_may_read_what_is_left(verdict.holds_key, st))
        return {DeviceOutcome::Failure, refused(DeviceStep::DaemonCannotRead), verdict};
    // A key that differs is Updated once the writer has made the update.
    return {verdict.holds_key ? DeviceOutcome::AlreadyCurrent : DeviceOutcome::Updated, no_failure<DeviceStep>(),
            verdict};
}

// One device: read, decide, and for a key that differs hand the update to
// the writer.
DeviceOutcome sync_device(int adapter_dir, long pid, const KeyEntry& entry, UpdateWriter write,
                          const RunListener& listener)
{
    DeviceFiles files;
    DeviceFinding finding = inspect_device(adapter_dir, entry, files);
    WriteResult written{no_failure<WriteStep>(), Backup::Missing};
    if (finding.outcome == DeviceOutcome::Updated) {
        written = write({files.dir.get(), files.info.get(), pid, finding.verdict.key_offset, files.info_status, entry},
                        files.content);
        if (written.failure.failed())
            finding.outcome = DeviceOutcome::WriteFailure;
    }
    listener.device({entry, finding, written, files.info_status, files.content});
    return finding.outcome;
}

struct PassTally {
    unsigned errors = 0;
    unsigned handled = 0;
};

// Counts an outcome: failures as errors, current and updated devices as
// handled.
void tally(PassTally& counts, DeviceOutcome outcome)
{
    switch (outcome) {
    case DeviceOutcome::Failure:
    case DeviceOutcome::WriteFailure:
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

}  // namespace

Outcome run_device_pass(StoreDirs dirs, const KeyTable& table, UpdateWriter write, const RunListener& listener)
{
    if (table.count() == 0)
        return Outcome::NothingToDo;
    PassTally counts;
    const long pid = getpid();
    for (size_t i = 0; i < table.count(); ++i)
        tally(counts, sync_device(dirs.adapter.get(), pid, table[i], write, listener));
    if (counts.errors > 0)
        return Outcome::Failed;
    return counts.handled > 0 ? Outcome::Done : Outcome::NothingToDo;
}

}  // namespace tandrel
