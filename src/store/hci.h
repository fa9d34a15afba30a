// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// The parts of the kernel's Bluetooth HCI socket interface that we use,
// defined here so that no Bluetooth development package is needed to build.

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

namespace tandrel::hci {

inline constexpr int kAddressFamily = 31;                             // AF_BLUETOOTH
inline constexpr int kProtocol = 1;                                   // BTPROTO_HCI
inline constexpr unsigned long kGetDeviceList = _IOR('H', 210, int);  // HCIGETDEVLIST
inline constexpr unsigned long kGetDeviceInfo = _IOR('H', 211, int);  // HCIGETDEVINFO
static_assert(kGetDeviceList == 0x800448D2);
static_assert(kGetDeviceInfo == 0x800448D3);

struct hci_dev_req {
    uint16_t dev_id;
    uint32_t dev_opt;
};
static_assert(sizeof(hci_dev_req) == 8);
static_assert(offsetof(hci_dev_req, dev_opt) == 4);

// The kernel's list request ends in a flexible array; asking for two entries
// is what tells exactly one adapter from more than one.
inline constexpr uint16_t kListedDevices = 2;
struct hci_dev_list_req {
    uint16_t dev_num;
    hci_dev_req dev_req[kListedDevices];
};
static_assert(offsetof(hci_dev_list_req, dev_req) == 4);
static_assert(sizeof(hci_dev_list_req) == 20);

struct hci_dev_stats {
    uint32_t err_rx, err_tx, cmd_tx, evt_rx, acl_tx, acl_rx, sco_tx, sco_rx, byte_rx, byte_tx;
};

struct hci_dev_info {
    uint16_t dev_id;
    char name[8];
    uint8_t bdaddr[6];  // least significant byte first
    uint32_t flags;
    uint8_t type;
    uint8_t features[8];
    uint32_t pkt_type;
    uint32_t link_policy;
    uint32_t link_mode;
    uint16_t acl_mtu;
    uint16_t acl_pkts;
    uint16_t sco_mtu;
    uint16_t sco_pkts;
    hci_dev_stats stat;
};
static_assert(offsetof(hci_dev_info, bdaddr) == 10);
static_assert(sizeof(hci_dev_info) == 92);

// The information request is handed over in a zeroed buffer well beyond the
// kernel's structure, so that a kernel writing a longer one cannot overrun it.
union DeviceInfoRequest {
    hci_dev_info info;
    uint8_t room[272];
};
static_assert(sizeof(DeviceInfoRequest) == 272);

}  // namespace tandrel::hci
