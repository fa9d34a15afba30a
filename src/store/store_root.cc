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
#include "util/io.h"

namespace tandrel {
namespace {

// A controller is announced before its set-up has read its address: until
// then the kernel reports the all-zero address. Started together with the
// controller, as at boot, we ask again for a bounded time before taking the
// zero address for a failed set-up.
constexpr unsigned kAddressRetries = 100;
constexpr struct timespec kAddressRetryInterval = {0, 100'000'000};  // 100 ms: 10 s in all

StepError<StoreStep> walked()
{
    return {StoreStep::None, 0};
}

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
    return open_directory(AT_FDCWD, trimmed);
}

int ask_device_info(int sock, uint16_t dev_id, hci::DeviceInfoRequest& request)
{
    request = {};
    request.info.dev_id = dev_id;
    return ioctl(sock, hci::kGetDeviceInfo, &request) == 0 ? 0 : -errno;
}

UniqueFd hci_socket()
{
    return UniqueFd(socket(hci::kAddressFamily, SOCK_RAW | SOCK_CLOEXEC, hci::kProtocol));
}

// Asks until the adapter's address is set, for a bounded time: the step
// that failed, or None with the address in `request`.
StepError<AdapterStep> wait_for_address(int sock, uint16_t dev_id, hci::DeviceInfoRequest& request)
{
    for (unsigned retry = 0;; ++retry) {
        if (int r = ask_device_info(sock, dev_id, request); r < 0)
            return step_result(AdapterStep::DeviceInfo, r);
        if (!is_all_zero(request.info.bdaddr))
            return {AdapterStep::None, 0};
        // Still zero at the end: the set-up failed, and no store is named so.
        if (retry == kAddressRetries)
            return refused(AdapterStep::ZeroAddress);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &kAddressRetryInterval, nullptr);
    }
}

} // namespace

// Each of root, var and lib is closed as soon as the next directory is open;
// bluetooth stays open, for the adapter's directory below it.
StepError<StoreStep> open_bluetooth_dir(const char* root, StoreDirs& dirs)
{
    UniqueFd dir = open_root(root);
    if (!dir)
        return failed_call(StoreStep::Root);
    constexpr struct {
        const char* name;
        StoreStep step;
    } kPath[] = {{"var", StoreStep::Var}, {"lib", StoreStep::Lib}, {"bluetooth", StoreStep::Bluetooth}};
    for (const auto& part : kPath) {
        dir = open_directory(dir.get(), part.name);
        if (!dir)
            return failed_call(part.step);
    }
    dirs.bluetooth = std::move(dir);
    return walked();
}

AdapterReport query_adapter()
{
    AdapterReport report{{AdapterStep::None, 0}, 0, {0, 0}, {}};
    UniqueFd sock = hci_socket();
    if (!sock) {
        report.failure = failed_call(AdapterStep::Socket);
        return report;
    }
    hci::hci_dev_list_req list{};
    list.dev_num = hci::kListedDevices;
    if (ioctl(sock.get(), hci::kGetDeviceList, &list) != 0) {
        report.failure = failed_call(AdapterStep::DeviceList);
        return report;
    }
    report.listed = list.dev_num < hci::kListedDevices ? list.dev_num : hci::kListedDevices;
    for (uint16_t i = 0; i < report.listed; ++i)
        report.dev_ids[i] = list.dev_req[i].dev_id;
    if (list.dev_num != 1) {
        report.failure = refused(AdapterStep::AdapterCount);
        return report;
    }
    hci::DeviceInfoRequest request;
    report.failure = wait_for_address(sock.get(), report.dev_ids[0], request);
    if (!report.failure.failed())
        format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), report.address);
    return report;
}

StepError<StoreStep> open_adapter_dir(const char* address, StoreDirs& dirs)
{
    dirs.adapter = open_directory(dirs.bluetooth.get(), address);
    return dirs.adapter ? walked() : failed_call(StoreStep::AdapterDir);
}

int read_adapter_address(uint16_t dev_id, std::span<char, kAddressTextSize> text)
{
    UniqueFd sock = hci_socket();
    if (!sock)
        return -errno;
    hci::DeviceInfoRequest request;
    if (int r = ask_device_info(sock.get(), dev_id, request); r < 0)
        return r;
    format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), text);
    return 0;
}

} // namespace tandrel
