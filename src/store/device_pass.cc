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

DeviceOutcome outcome_of_update(WorkDir device, SecretBuffer& content, const struct stat& st,
                                const KeyEntry& entry)
{
    InfoVerdict verdict = check_info({content.data(), content.size()},
                                     std::span<const char, kLinkKeyTextLength>(entry.link_key, kLinkKeyTextLength));
    switch (verdict.status) {
    case InfoStatus::NotApplicable:
        return DeviceOutcome::NotApplicable;
    case InfoStatus::AlreadyCurrent:
        return DeviceOutcome::AlreadyCurrent;
    case InfoStatus::Differs:
        break;
    }
    return replace_key(device, content, verdict.key_offset, st, entry) == ReplaceResult::Updated
               ? DeviceOutcome::Updated
               : DeviceOutcome::Failure;
}

// The locals are declared in the order they are opened, so leaving the
// function wipes and frees the content, then closes info, then the directory.
DeviceOutcome sync_device(WorkDir adapter, const KeyEntry& entry)
{
    UniqueFd device_dir(openat(adapter.fd, entry.address, kDirectoryOpenFlags));
    if (!device_dir)
        return errno == ENOENT ? DeviceOutcome::NotInStore : DeviceOutcome::Failure;
    UniqueFd info(openat(device_dir.get(), kInfoName, kReadOnlyNonBlockingFlags));
    if (!info)
        return errno == ENOENT ? DeviceOutcome::NotInStore : DeviceOutcome::Failure;

    struct stat st;
    if (fstat(info.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        st.st_size > kMaxInfoSize)
        return DeviceOutcome::Failure;
    SecretBuffer content(static_cast<size_t>(st.st_size));
    if (!content || read_all(info.get(), content.data(), content.size()) != 0)
        return DeviceOutcome::Failure;
    return outcome_of_update({device_dir.get(), adapter.pid}, content, st, entry);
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
