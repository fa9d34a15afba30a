#pragma once

// Runs the real program with the kernel's Bluetooth HCI socket interface
// emulated, since the machines the tests run on have no Bluetooth at all.
// The program's socket() and ioctl() calls are intercepted with seccomp user
// notification; everything else reaches the real kernel.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::test {

struct HciAdapter {
    uint16_t dev_id = 0;
    std::array<uint8_t, 6> bdaddr{};  // least significant byte first, as the kernel stores it
};

struct HciConfig {
    bool bluetooth = true;             // false: the HCI socket fails with EAFNOSUPPORT
    std::vector<HciAdapter> adapters;  // listed in this order
    int list_errno = 0;                // non-zero: HCIGETDEVLIST fails with it
    int info_errno = 0;                // non-zero: HCIGETDEVINFO fails with it
};

struct RunOptions {
    HciConfig hci;
    // Runs here once the child exists (its pid known) and before it execs the
    // program, e.g. to plant files whose names contain the pid.
    std::function<void(pid_t)> before_exec;
    int timeout_ms = 10000;  // 0 or less: no limit
};

// What the emulation saw; tests use it to prove a path was (not) taken.
struct HciCounters {
    int socket_calls = 0;       // every socket() call, of any family
    int hci_socket_calls = 0;   // those asking for a raw HCI socket
    int dev_list_calls = 0;     // HCIGETDEVLIST on an emulated socket
    int dev_info_calls = 0;     // HCIGETDEVINFO on an emulated socket
    int other_hci_ioctls = 0;   // any other request on an emulated socket
    int other_ioctls = 0;       // ioctl() on any other descriptor
};

struct RunResult {
    int exit_status = -1;  // when the child exited normally
    int term_signal = 0;   // when a signal ended it (SIGKILL after a timeout)
    bool timed_out = false;
    int exec_errno = 0;    // non-zero: the program could not be executed
    HciCounters hci;
};

// Runs `program` with `args` (argv[0] is `program`), inheriting this
// process's standard descriptors and environment.
RunResult run_supervised(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options);

} // namespace tandrel::test
