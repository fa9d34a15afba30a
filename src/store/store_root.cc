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

// A controller is announced before its set-up has read its address: until
// then the kernel reports the all-zero address. Started together with the
// controller, as at boot, we ask again for a bounded time before taking the
// zero address for a failed set-up.
constexpr unsigned kAddressRetries = 100;
constexpr struct timespec kAddressRetryInterval = {0, 100'000'000};  // 100 ms: 10 s in all
static_assert(kListedAdapters == hci::kListedDevices);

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

StoreReport stopped(StoreOpen result, StepError<StoreStep> failure)
{
    return {result, failure, 0, {0, 0}, {}};
}

// Each directory is opened relative to its parent, which is closed as soon
// as its child is open.
UniqueFd open_bluetooth_dir(const char* root, StoreReport& report)
{
    UniqueFd dir = open_root(root);
    if (!dir) {
        report = stopped(StoreOpen::Failure, failed_call(StoreStep::Root));
        return dir;
    }
    constexpr struct {
        const char* name;
        StoreStep step;
    } kPath[] = {{"var", StoreStep::Var}, {"lib", StoreStep::Lib}, {"bluetooth", StoreStep::Bluetooth}};
    for (const auto& part : kPath) {
        dir = UniqueFd(openat(dir.get(), part.name, kDirectoryOpenFlags));
        if (!dir) {
            report = stopped(StoreOpen::Failure, failed_call(part.step));
            break;
        }
    }
    return dir;
}

int ask_device_info(int sock, uint16_t dev_id, hci::DeviceInfoRequest& request)
{
    request = {};
    request.info.dev_id = dev_id;
    return ioctl(sock, hci::kGetDeviceInfo, &request) == 0 ? 0 : errno;
}

UniqueFd hci_socket()
{
    return UniqueFd(socket(hci::kAddressFamily, SOCK_RAW | SOCK_CLOEXEC, hci::kProtocol));
}

// Fills the report's adapter fields; Ready in `report.result` means the
// single adapter's address is in `report.adapter`.
void query_adapter(StoreReport& report)
{
    UniqueFd sock = hci_socket();
    if (!sock) {
        report = stopped(StoreOpen::Failure, failed_call(StoreStep::Socket));
        return;
    }
    hci::hci_dev_list_req list{};
    list.dev_num = hci::kListedDevices;
    if (ioctl(sock.get(), hci::kGetDeviceList, &list) != 0) {
        report = stopped(StoreOpen::Failure, failed_call(StoreStep::DeviceList));
        return;
    }
    report.adapters = list.dev_num < kListedAdapters ? list.dev_num : kListedAdapters;
    for (uint16_t i = 0; i < report.adapters; ++i)
        report.dev_ids[i] = list.dev_req[i].dev_id;
    if (list.dev_num != 1) {
        report.result = StoreOpen::NoUsableAdapter;
        report.failure = refused(StoreStep::AdapterCount);
        return;
    }

    hci::DeviceInfoRequest request;
    for (unsigned retry = 0;; ++retry) {
        if (int error = ask_device_info(sock.get(), report.dev_ids[0], request); error != 0) {
            report.result = StoreOpen::Failure;
            report.failure = {StoreStep::DeviceInfo, error};
            return;
        }
        if (!is_all_zero(request.info.bdaddr))
            break;
        // Still zero at the end: the set-up failed, and no store is named so.
        if (retry == kAddressRetries) {
            report.result = StoreOpen::Failure;
            report.failure = refused(StoreStep::ZeroAddress);
            return;
        }
        clock_nanosleep(CLOCK_MONOTONIC, 0, &kAddressRetryInterval, nullptr);
    }
    format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), report.adapter);
    report.result = StoreOpen::Ready;
}

} // namespace

StoreReport open_store(const char* root, StoreDirs& dirs)
{
    StoreReport report = stopped(StoreOpen::Ready, {StoreStep::None, 0});
    UniqueFd bluetooth = open_bluetooth_dir(root, report);
    if (!bluetooth)
        return report;

    query_adapter(report);
    if (report.result != StoreOpen::Ready)
        return report;

    UniqueFd adapter(openat(bluetooth.get(), report.adapter, kDirectoryOpenFlags));
    if (!adapter) {
        report.failure = failed_call(StoreStep::AdapterDir);
        report.result = report.failure.error == ENOENT ? StoreOpen::NoUsableAdapter : StoreOpen::Failure;
        return report;
    }
    dirs.bluetooth = std::move(bluetooth);
    dirs.adapter = std::move(adapter);
    return report;
}

int read_adapter_address(uint16_t dev_id, std::span<char, kAddressTextSize> text)
{
    UniqueFd sock = hci_socket();
    if (!sock)
        return errno;
    hci::DeviceInfoRequest request;
    if (int error = ask_device_info(sock.get(), dev_id, request); error != 0)
        return error;
    format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), text);
    return 0;
}

} // namespace tandrel
