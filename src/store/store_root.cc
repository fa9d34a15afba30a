#include "store/store_root.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <utility>

#include "store/hci.h"
#include "util/address.h"
#include "util/bytes.h"
#include "util/open_flags.h"

namespace tandrel {
namespace {

enum class AdapterQuery { Failure, NotSingle, Found };

// A controller is announced before its set-up has read its address: until
// then the kernel reports the all-zero address. Started together with the
// controller, as at boot, we ask again for a bounded time before taking the
// zero address for a failed set-up.
constexpr unsigned kAddressRetries = 100;
constexpr struct timespec kAddressRetryInterval = {0, 100'000'000};  // 100 ms: 10 s in all

// With a trailing slash Linux resolves a final symbolic link even under
// O_NOFOLLOW, so the root is opened by its name without them ("/" stays
// "/"): "link/" is refused like "link".
UniqueFd open_root(const char* root)
{
    size_t length = strlen(root);
    while (length > 1 && root[length - 1] == '/')
        --length;
    char trimmed[PATH_MAX];
    if (length >= sizeof trimmed) {
        errno = ENAMETOOLONG;
        return UniqueFd();
    }
    memcpy(trimmed, root, length);
    trimmed[length] = '\0';
    return UniqueFd(openat(AT_FDCWD, trimmed, kDirectoryOpenFlags));
}

// Each directory is opened relative to its parent, which is closed as soon
// as its child is open.
UniqueFd open_bluetooth_dir(const char* root)
{
    UniqueFd dir = open_root(root);
    for (const char* name : {"var", "lib", "bluetooth"}) {
        if (!dir)
            break;
        dir = UniqueFd(openat(dir.get(), name, kDirectoryOpenFlags));
    }
    return dir;
}

AdapterQuery query_adapter(std::span<char, kAddressTextSize> text)
{
    UniqueFd sock(socket(hci::kAddressFamily, SOCK_RAW | SOCK_CLOEXEC, hci::kProtocol));
    if (!sock)
        return AdapterQuery::Failure;

    hci::hci_dev_list_req list{};
    list.dev_num = hci::kListedDevices;
    if (ioctl(sock.get(), hci::kGetDeviceList, &list) != 0)
        return AdapterQuery::Failure;
    if (list.dev_num != 1)
        return AdapterQuery::NotSingle;

    hci::DeviceInfoRequest request{};
    for (unsigned retry = 0;; ++retry) {
        request = {};
        request.info.dev_id = list.dev_req[0].dev_id;
        if (ioctl(sock.get(), hci::kGetDeviceInfo, &request) != 0)
            return AdapterQuery::Failure;
        if (!is_all_zero(request.info.bdaddr))
            break;
        // Still zero at the end: the set-up failed, and no store is named so.
        if (retry == kAddressRetries)
            return AdapterQuery::Failure;
        clock_nanosleep(CLOCK_MONOTONIC, 0, &kAddressRetryInterval, nullptr);
    }
    format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), text);
    return AdapterQuery::Found;
}

} // namespace

StoreOpen open_store(const char* root, StoreDirs& dirs)
{
    UniqueFd bluetooth = open_bluetooth_dir(root);
    if (!bluetooth)
        return StoreOpen::Failure;

    char adapter_text[kAddressTextSize];
    switch (query_adapter(adapter_text)) {
    case AdapterQuery::Failure:
        return StoreOpen::Failure;
    case AdapterQuery::NotSingle:
        return StoreOpen::NoUsableAdapter;
    case AdapterQuery::Found:
        break;
    }

    UniqueFd adapter(openat(bluetooth.get(), adapter_text, kDirectoryOpenFlags));
    if (!adapter)
        return errno == ENOENT ? StoreOpen::NoUsableAdapter : StoreOpen::Failure;
    dirs.bluetooth = std::move(bluetooth);
    dirs.adapter = std::move(adapter);
    return StoreOpen::Ready;
}

} // namespace tandrel
