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

DeviceFinding failed(StepError<DeviceStep> failure)
{
    return {DeviceState::Failure, failure, {}};
}

// Right after a failed open: an absent directory or info only means the
// device is not in the store.
DeviceFinding missing_or_failed(DeviceStep step)
{
    const StepError<DeviceStep> failure = failed_call(step);
    return {failure.error == ENOENT ? DeviceState::NotInStore : DeviceState::Failure, failure, {}};
}

DeviceState state_of(const InfoVerdict& verdict)
{
    switch (verdict.status) {
    case InfoStatus::NotApplicable:
        return DeviceState::NotApplicable;
    case InfoStatus::AlreadyCurrent:
        return DeviceState::AlreadyCurrent;
    case InfoStatus::Differs:
        break;
    }
    return DeviceState::Differs;
}

DeviceOutcome outcome_of(DeviceState state, const WriteResult& write)
{
    switch (state) {
    case DeviceState::NotInStore:
        return DeviceOutcome::NotInStore;
    case DeviceState::Failure:
        return DeviceOutcome::Failure;
    case DeviceState::NotApplicable:
        return DeviceOutcome::NotApplicable;
    case DeviceState::AlreadyCurrent:
        return DeviceOutcome::AlreadyCurrent;
    case DeviceState::Differs:
        break;
    }
    return write.failure.failed() ? DeviceOutcome::Failure : DeviceOutcome::Updated;
}

// One device: read, decide, and for a key that differs hand the update to
// the writer.
DeviceOutcome sync_device(int adapter_dir, long pid, const KeyEntry& entry, UpdateWriter write,
                          DeviceListener listener)
{
    DeviceFiles files;
    const DeviceFinding finding = inspect_device(adapter_dir, entry, files);
    WriteResult written{{WriteStep::None, 0}, Backup::Missing};
    if (finding.state == DeviceState::Differs)
        written = write({files.dir(), pid, finding.verdict.key_offset, files.info_status(), entry}, files.content());
    const DeviceOutcome outcome = outcome_of(finding.state, written);
    if (listener.heard != nullptr)
        listener.heard(listener.context, {entry, outcome, finding, written, files});
    return outcome;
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

    struct stat& st = files.info_status_;
    if (fstat(files.info_.get(), &st) != 0)
        return failed(failed_call(DeviceStep::InfoStatus));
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

    InfoVerdict verdict = check_info({content.data(), content.size()},
                                     std::span<const char, kLinkKeyTextLength>(entry.link_key, kLinkKeyTextLength));
    return {state_of(verdict), {DeviceStep::None, 0}, verdict};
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
