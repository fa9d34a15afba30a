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

DeviceFinding found(DeviceState state, DeviceStep step, int error = 0)
{
    return {state, step, error, {}};
}

DeviceFinding missing_or_failed(DeviceStep step)
{
    return found(errno == ENOENT ? DeviceState::NotInStore : DeviceState::Failure, step, errno);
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

DeviceOutcome sync_device(WorkDir adapter, const KeyEntry& entry)
{
    DeviceFiles files;
    DeviceFinding finding = inspect_device(adapter.fd, entry, files);
    switch (finding.state) {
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
    return replace_key({files.dir(), adapter.pid}, files.content(), finding.verdict.key_offset,
                       files.info_status(), entry) == ReplaceResult::Updated
               ? DeviceOutcome::Updated
               : DeviceOutcome::Failure;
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

} // namespace

DeviceFinding inspect_device(int adapter_dir, const KeyEntry& entry, DeviceFiles& files)
{
    files.dir_ = UniqueFd(openat(adapter_dir, entry.address, kDirectoryOpenFlags));
    if (!files.dir_)
        return missing_or_failed(DeviceStep::DeviceDir);
    files.info_ = UniqueFd(openat(files.dir(), kInfoName, kReadOnlyNonBlockingFlags));
    if (!files.info_)
        return missing_or_failed(DeviceStep::Info);

    struct stat& st = files.info_status_;
    if (fstat(files.info_.get(), &st) != 0)
        return found(DeviceState::Failure, DeviceStep::InfoStatus, errno);
    if (!S_ISREG(st.st_mode))
        return found(DeviceState::Failure, DeviceStep::InfoNotRegular);
    if (st.st_size < 1)
        return found(DeviceState::Failure, DeviceStep::InfoEmpty);
    if (st.st_size > kMaxInfoSize)
        return found(DeviceState::Failure, DeviceStep::InfoTooLarge);
    SecretBuffer& content = files.content_;
    if (!content.allocate(static_cast<size_t>(st.st_size)))
        return found(DeviceState::Failure, DeviceStep::OutOfMemory);
    if (read_all(files.info_.get(), content.data(), content.size()) != 0)
        return found(DeviceState::Failure, DeviceStep::InfoRead, errno);

    InfoVerdict verdict = check_info({content.data(), content.size()},
                                     std::span<const char, kLinkKeyTextLength>(entry.link_key, kLinkKeyTextLength));
    return {state_of(verdict), DeviceStep::None, 0, verdict};
}

PassTally run_device_pass(StoreDirs dirs, const KeyTable& table)
{
    PassTally counts;
    if (table.count() == 0)
        return counts;
    const WorkDir adapter{dirs.adapter.get(), getpid()};
    for (size_t i = 0; i < table.count(); ++i)
        tally(counts, sync_device(adapter, table[i]));
    return counts;
}

} // namespace tandrel
