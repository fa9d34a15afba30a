// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

// Generic building blocks for running a program under a seccomp filter whose
// chosen system calls are decided by this (the parent) process instead of the
// kernel. The HCI emulation in supervisor.h is one handler on top of these;
// other handlers (fault injection, tracing, ...) can reuse the same pieces.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel::test {

// A BPF program for x86-64 that hands each listed system call number to the
// user-space notifier and allows every other call. A call made through another
// ABI (i386 or x32) kills the process: such a call would bypass the emulation
// silently, which is worse than a loud failure.
std::vector<sock_filter> build_notify_filter(std::span<const int> syscalls);

// One pending notification: the system call the child is blocked in, plus
// access to the child's memory. Every access re-checks that the notification
// is still alive, so a reused pid can never be read or written by mistake.
class Notification {
public:
    Notification(int listener, const seccomp_notif& request);
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    const seccomp_notif& request() const { return request_; }
    int nr() const { return request_.data.nr; }
    uint64_t arg(int i) const { return request_.data.args[i]; }
    pid_t pid() const { return static_cast<pid_t>(request_.pid); }

    // True while the child is still blocked in this call.
    bool still_valid() const;

    // Reads or writes the child's memory through /proc/<pid>/mem. They return
    // false when the memory is not accessible (the kernel would say EFAULT);
    // they throw NotificationGone when the child is no longer in the call.
    bool read(uint64_t address, void* buffer, size_t size);
    bool write(uint64_t address, const void* buffer, size_t size);

    // (st_dev, st_ino) of what the child's descriptor `fd` refers to, or
    // nothing if it has no such descriptor.
    std::optional<std::pair<dev_t, ino_t>> descriptor_identity(int fd);

    // A NUL-terminated string at `address` (at most `limit` bytes), or
    // nothing when it cannot be read whole.
    std::optional<std::string> read_string(uint64_t address, size_t limit = 4096);

    // What the child's descriptor `fd` names (the link in /proc/<pid>/fd),
    // or an empty string if it has no such descriptor.
    std::string descriptor_path(int fd);

private:
    int open_memory();
    void require_valid() const;

    int listener_;
    seccomp_notif request_;
    int mem_fd_ = -1;
};

// Thrown from Notification accessors when the child left the call (killed,
// for instance); the loop then drops the notification without answering.
struct NotificationGone {};

// What to do with a notified call.
struct Reply {
    enum class Kind { Continue, Error, Value, InjectFd };
    Kind kind = Kind::Continue;
    int error = 0;         // Error: the -errno the call fails with
    int64_t value = 0;     // Value: the call's return value
    int inject_fd = -1;    // InjectFd: our descriptor to install in the child
    uint32_t inject_flags = 0;  // InjectFd: new descriptor flags (O_CLOEXEC)

    static Reply proceed() { return {}; }
    // `e` is a negative errno; a positive one would reach the program as
    // a successful return value, so it stops the supervisor at once.
    static Reply fail(int e)
    {
        if (e >= 0)
            abort();
        return {Kind::Error, e, 0, -1, 0};
    }
    static Reply returns(int64_t v) { return {Kind::Value, 0, v, -1, 0}; }
    static Reply inject(int fd, uint32_t flags) { return {Kind::InjectFd, 0, 0, fd, flags}; }
};

using NotificationHandler = std::function<Reply(Notification&)>;

// A child that runs `program` under the notify filter.
struct FilteredChild {
    pid_t pid = -1;
    int pidfd = -1;     // readable once the child has exited
    int listener = -1;  // seccomp notification descriptor
    int exec_report = -1;  // read end; carries errno if exec failed, EOF otherwise
};

// Forks; the child installs the filter for `syscalls`, hands the listener
// back, waits until `before_exec(pid)` has run here, then execs `program`
// (argv[0] = program) with this process's environment, in which each
// "NAME=value" of `environment` replaces or adds that variable. No
// descriptor of ours reaches the program.
FilteredChild spawn_filtered(const std::string& program, const std::vector<std::string>& args,
                             std::span<const int> syscalls,
                             const std::function<void(pid_t)>& before_exec,
                             const std::vector<std::string>& environment = {});

enum class LoopEnd { ChildExited, TimedOut };

// Answers notifications with `handler` until the child has exited or the
// deadline has passed (no deadline: wait as long as it takes).
LoopEnd serve_notifications(const FilteredChild& child, const NotificationHandler& handler,
                            std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace tandrel::test
