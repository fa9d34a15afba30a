// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// Runs the real program with the kernel's Bluetooth HCI socket interface
// emulated, since the machines the tests run on have no Bluetooth at all.
// The program's socket() and ioctl() calls are intercepted with seccomp user
// notification; everything else reaches the real kernel.
//
// The program's sleeps (clock_nanosleep, which every sleep of the C library
// comes down to) are counted, and unless asked otherwise each relative one is
// answered at once: a wait of seconds then costs the tests nothing, and they
// can still say how long it would have been.
//
// On request it also watches the program's file-system calls: it can fail a
// chosen one without running it, kill the program as one arrives (a crash at
// that point), record them all, and stop the program at its exit so that a
// test can look through its memory.

#include <sys/types.h>

#include <array>
#include <chrono>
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
    int list_error = 0;                // -errno: HCIGETDEVLIST fails with it (0: answered)
    int info_error = 0;                // -errno: HCIGETDEVINFO fails with it (0: answered)
    // The first this many HCIGETDEVINFO answers carry the all-zero address,
    // as from a controller whose set-up has not read its address yet.
    int unready_info_answers = 0;
};

// Fails the `nth` call (from 1, counted from where RunOptions::count_from
// says) of one kind with `error` (a negative errno, as the kernel's calls
// return it), without running it.
// Kinds are the system call names ("openat", "read", "write", "fsync",
// "fchown", "fchmod", "close", "renameat", "renameat2", "unlinkat",
// "newfstatat", "getpid", ...), except that newfstatat on a descriptor alone
// (how the C library makes fstat) is the kind "fstat".
struct Fault {
    std::string call;
    int nth = 1;
    int error = 0;  // -errno
};

// One watched call of the program, as it arrived (before it ran).
struct TracedCall {
    // Position among the counted file-system calls, from 1; getpid has 0.
    // Counting starts as set by RunOptions::count_from; calls before that
    // are neither counted, faulted nor recorded.
    int position = 0;
    std::string call;             // kind, as for Fault
    std::array<uint64_t, 6> args{};
    int fd = -1;                  // descriptor or directory argument (AT_FDCWD is -100)
    std::string fd_path;          // what `fd` named as the call arrived
    std::string path;             // first path argument, read from the program's memory
    int fd2 = -1;                 // renames: the target's directory argument
    std::string fd2_path;
    std::string path2;            // renames: the target name
    uint64_t flags = 0;           // open flags, AT_* flags or rename flags
    uint64_t mode = 0;            // open and fchmod mode
    int injected_error = 0;       // -errno: failed on purpose, never ran (0: ran)
    bool killed = false;          // the program was killed as this call arrived
};

struct RunOptions {
    HciConfig hci;
    // Runs here once the child exists (its pid known) and before it execs the
    // program, e.g. to plant files whose names contain the pid.
    std::function<void(pid_t)> before_exec{};
    // A guard against a hang, not a bound on speed: each watched call is a
    // round trip through this process, twenty times slower on a loaded
    // machine under a sanitizer than alone. 0 or less: no limit.
    int timeout_ms = 60000;
    // "NAME=value" entries that replace or add to the environment the
    // program inherits from this process.
    std::vector<std::string> environment{};

    // Any of these turns on the watching of file-system calls.
    std::vector<Fault> faults{};
    int kill_at = 0;     // > 0: SIGKILL as the counted call at this position arrives
    bool trace = false;  // fill RunResult::trace
    // Where counting starts: at the first watched call whose path argument
    // is exactly this (e.g. the program's open of a file named on its command
    // line), or, when empty, at its first openat after exec. Either way the
    // start-up calls of the C library never shift positions; naming a path
    // also leaves out those of the dynamic loader and of a sanitizer runtime,
    // which open, read and close files before the program's main runs.
    std::string count_from{};
    // When not empty: counting starts only once this file is executed, so
    // that the calls of a program that runs it (unshare, setpriv) never
    // count, whatever they name.
    std::string count_after_exec_of{};
    // Runs as each counted call arrives, before it runs (e.g. to change a
    // file the program is about to read).
    std::function<void(const TracedCall&)> at_call{};
    // Runs while the program is held at the start of its exit_group call,
    // its memory still whole (e.g. to search it); given the program's pid.
    std::function<void(pid_t)> at_exit{};
    // true: the program's sleeps take their time (they are still counted).
    bool real_sleeps = false;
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
    // The program's sleeps, and the time the relative ones asked for in all.
    int sleeps = 0;
    std::chrono::nanoseconds sleep_time{0};

    // Filled when file-system calls were watched.
    pid_t pid = -1;               // the program's process id
    int fs_calls = 0;             // counted file-system calls that arrived
    int calls_before_counting = 0;  // watched calls after exec, before counting began
    bool killed_at_call = false;  // RunOptions::kill_at was reached
    bool exit_seen = false;       // the program reached exit_group (at_exit ran)
    std::vector<TracedCall> trace{};
};

// Runs `program` with `args` (argv[0] is `program`), inheriting this
// process's standard descriptors and environment (changed as
// RunOptions::environment says).
RunResult run_supervised(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options);

} // namespace tandrel::test
