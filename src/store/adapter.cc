// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "store/adapter.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include "store/hci.h"
#include "util/bytes.h"
#include "util/unique_fd.h"

namespace tandrel {
namespace {

// A controller is announced before its set-up has read its address: until
// then the kernel reports the all-zero address. Started together with the
// controller, as at boot, we ask again for a bounded time before taking the
// zero address for a failed set-up.
constexpr long kAddressRetryNanoseconds = 100'000'000;
constexpr struct timespec kAddressRetryInterval = {0, kAddressRetryNanoseconds};
constexpr long kAddressWaitNanoseconds = kAddressWaitSeconds * 1'000'000'000L;
constexpr auto kAddressRetries = static_cast<unsigned>(kAddressWaitNanoseconds / kAddressRetryNanoseconds);
static_assert(kAddressRetries * kAddressRetryNanoseconds == kAddressWaitNanoseconds);

int hci_socket(UniqueFd& sock)
{
    sock = UniqueFd(socket(hci::kAddressFamily, SOCK_RAW | SOCK_CLOEXEC, hci::kProtocol));
    return call_result(sock.get());
}

int ask_device_info(int sock, uint16_t dev_id, hci::DeviceInfoRequest& request)
{
    request = {};
    request.info.dev_id = dev_id;
    return call_result(ioctl(sock, hci::kGetDeviceInfo, &request));
}

void format_address(const hci::DeviceInfoRequest& request, char (&text)[kAddressTextSize])
{
    format_device_address(std::span<const uint8_t, kAddressBytes>(request.info.bdaddr), text);
}

// Asks until the adapter's address is set, for a bounded time: the step
// that failed, or None with the address in `request`.
StepError<AdapterStep> wait_for_address(int sock, uint16_t dev_id, hci::DeviceInfoRequest& request)
{
    for (unsigned retry = 0;; ++retry) {
        if (int r = ask_device_info(sock, dev_id, request); r < 0)
            return step_result(AdapterStep::DeviceInfo, r);
        if (!is_all_zero(request.info.bdaddr))
            return no_failure<AdapterStep>();
        // Still zero at the end: the set-up failed, and no store is named so.
        if (retry == kAddressRetries)
            return refused(AdapterStep::ZeroAddress);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &kAddressRetryInterval, nullptr);
    }
}

// Each listed adapter's address, read once, so that a report of none or
// several can name them.
void read_listed_addresses(int sock, AdapterReport& report)
{
    for (uint16_t i = 0; i < report.listed; ++i) {
        ListedAdapter& adapter = report.adapters[i];
        hci::DeviceInfoRequest request;
        adapter.read = ask_device_info(sock, adapter.dev_id, request);
        if (adapter.read == 0)
            format_address(request, adapter.address);
    }
}

}  // namespace

AdapterReport query_adapter()
{
    AdapterReport report{};
    UniqueFd sock;
    if (int r = hci_socket(sock); r < 0) {
        report.failure = step_result(AdapterStep::Socket, r);
        return report;
    }
    hci::hci_dev_list_req list{};
    list.dev_num = hci::kListedDevices;
    if (int r = call_result(ioctl(sock.get(), hci::kGetDeviceList, &list)); r < 0) {
        report.failure = step_result(AdapterStep::DeviceList, r);
        return report;
    }
    report.listed = list.dev_num < hci::kListedDevices ? list.dev_num : hci::kListedDevices;
    for (uint16_t i = 0; i < report.listed; ++i)
        report.adapters[i].dev_id = list.dev_req[i].dev_id;
    if (list.dev_num != 1) {
        report.failure = refused(AdapterStep::AdapterCount);
        read_listed_addresses(sock.get(), report);
        return report;
    }
    hci::DeviceInfoRequest request;
    report.failure = wait_for_address(sock.get(), report.adapters[0].dev_id, request);
    if (!report.failure.failed())
        format_address(request, report.address);
    return report;
}

}  // namespace tandrel
