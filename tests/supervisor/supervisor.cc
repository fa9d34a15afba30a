// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "seccomp_notify.h"

namespace tandrel::test {
namespace {

// The kernel's values, kept here rather than taken from the program's own
// header so that a wrong constant there cannot be mirrored by the emulation.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoHci = 1;
constexpr uint32_t kHciGetDevList = 0x800448D2;
constexpr uint32_t kHciGetDevInfo = 0x800448D3;
constexpr size_t kDevInfoSize = 92;
constexpr size_t kDevInfoAddressOffset = 10;
constexpr size_t kDevListHeaderSize = 4;
constexpr size_t kDevListEntrySize = 8;
// The kernel refuses a list request larger than two pages' worth of entries.
constexpr uint16_t kDevListMaximum = 2 * 4096 / kDevListEntrySize;
// clock_nanosleep on x86-64, its flag for an absolute time, and the kernel's
// struct timespec there: two 64-bit words, seconds and nanoseconds.
constexpr int kClockNanosleep = 230;
static_assert(SYS_clock_nanosleep == kClockNanosleep);
constexpr uint64_t kTimerAbsTime = 1;
static_assert(static_cast<uint64_t>(TIMER_ABSTIME) == kTimerAbsTime);
constexpr size_t kTimespecSize = 16;
static_assert(sizeof(struct timespec) == kTimespecSize);
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

void put_u16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

class HciEmulator {
public:
    HciEmulator(const HciConfig& config, HciCounters& counters)
        : config_(config), counters_(counters)
    {
    }

    ~HciEmulator()
    {
        for (int fd : owned_)
            close(fd);
    }

    HciEmulator(const HciEmulator&) = delete;
    HciEmulator& operator=(const HciEmulator&) = delete;

    Reply handle(Notification& call)
    {
        if (call.nr() == SYS_socket)
            return on_socket(call);
        if (call.nr() == SYS_ioctl)
            return on_ioctl(call);
        return Reply::proceed();
    }

private:
    Reply on_socket(Notification& call)
    {
        ++counters_.socket_calls;
        // The kernel takes these arguments as int: only the low halves count.
        const int domain = static_cast<int>(call.arg(0));
        const int type = static_cast<int>(call.arg(1));
        const int protocol = static_cast<int>(call.arg(2));
        if (domain != kAfBluetooth || protocol != kBtProtoHci ||
            (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_RAW)
            return Reply::proceed();
        ++counters_.hci_socket_calls;
        if (!config_.bluetooth)
            return Reply::fail(-EAFNOSUPPORT);

        // Any socket will do as the stand-in: only its identity matters, so
        // that ioctls on it (or on a duplicate of it) are recognised, and a
        // later descriptor reusing its number after a close is not.
        int pair[2];
        const int nonblock = (type & SOCK_NONBLOCK) ? SOCK_NONBLOCK : 0;
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | nonblock, 0, pair) != 0)
            throw std::system_error(errno, std::generic_category(), "socketpair");
        owned_.push_back(pair[0]);
        owned_.push_back(pair[1]);
        struct stat st;
        if (fstat(pair[0], &st) != 0)
            throw std::system_error(errno, std::generic_category(), "fstat");
        identities_.emplace_back(st.st_dev, st.st_ino);
        return Reply::inject(pair[0], (type & SOCK_CLOEXEC) ? O_CLOEXEC : 0);
    }

    Reply on_ioctl(Notification& call)
    {
        const int fd = static_cast<int>(call.arg(0));
        const auto identity = identities_.empty() ? std::nullopt : call.descriptor_identity(fd);
        if (!identity ||
            std::find(identities_.begin(), identities_.end(), *identity) == identities_.end()) {
            ++counters_.other_ioctls;
            return Reply::proceed();
        }
        const uint32_t request = static_cast<uint32_t>(call.arg(1));
        if (request == kHciGetDevList) {
            ++counters_.dev_list_calls;
            return device_list(call, call.arg(2));
        }
        if (request == kHciGetDevInfo) {
            ++counters_.dev_info_calls;
            return device_info(call, call.arg(2));
        }
        ++counters_.other_hci_ioctls;
        return Reply::proceed();
    }

    // struct hci_dev_list_req: u16 dev_num, padding, then dev_num entries of
    // {u16 dev_id, padding, u32 dev_opt}. The count says how many entries the
    // caller has room for; the kernel writes back how many it filled.
    Reply device_list(Notification& call, uint64_t address)
    {
        if (config_.list_error != 0)
            return Reply::fail(config_.list_error);
        uint8_t count_bytes[2];
        if (!call.read(address, count_bytes, sizeof count_bytes))
            return Reply::fail(-EFAULT);
        const uint16_t room = static_cast<uint16_t>(count_bytes[0] | (count_bytes[1] << 8));
        if (room == 0 || room > kDevListMaximum)
            return Reply::fail(-EINVAL);

        const size_t filled = std::min<size_t>(room, config_.adapters.size());
        std::vector<uint8_t> out(kDevListHeaderSize + filled * kDevListEntrySize, 0);
        put_u16(out.data(), static_cast<uint16_t>(filled));
        for (size_t i = 0; i < filled; ++i)
            put_u16(out.data() + kDevListHeaderSize + i * kDevListEntrySize,
                    config_.adapters[i].dev_id);
        if (!call.write(address, out.data(), out.size()))
            return Reply::fail(-EFAULT);
        return Reply::returns(0);
    }

    // struct hci_dev_info (92 bytes): u16 dev_id, char name[8], u8 bdaddr[6]
    // at offset 10; the rest (flags, counters, ...) is left zero.
    Reply device_info(Notification& call, uint64_t address)
    {
        if (config_.info_error != 0)
            return Reply::fail(config_.info_error);
        uint8_t info[kDevInfoSize];
        if (!call.read(address, info, sizeof info))
            return Reply::fail(-EFAULT);
        const uint16_t id = static_cast<uint16_t>(info[0] | (info[1] << 8));
        const auto adapter = std::find_if(config_.adapters.begin(), config_.adapters.end(),
                                          [id](const HciAdapter& a) { return a.dev_id == id; });
        if (adapter == config_.adapters.end())
            return Reply::fail(-ENODEV);

        memset(info, 0, sizeof info);
        put_u16(info, id);
        const std::string name = "hci" + std::to_string(id);
        memcpy(info + 2, name.c_str(), std::min<size_t>(name.size(), 7));
        if (counters_.dev_info_calls > config_.unready_info_answers)
            memcpy(info + kDevInfoAddressOffset, adapter->bdaddr.data(), adapter->bdaddr.size());
        if (!call.write(address, info, sizeof info))
            return Reply::fail(-EFAULT);
        return Reply::returns(0);
    }

    const HciConfig& config_;
    HciCounters& counters_;
    std::vector<int> owned_;
    std::vector<std::pair<dev_t, ino_t>> identities_;
};

// Counts the program's sleeps and, unless they are to be real, answers each
// relative one at once as if its time had passed. An absolute one (until a
// time on a clock) runs as asked.
Reply on_sleep(Notification& call, bool real, RunResult& result)
{
    ++result.sleeps;
    if (call.arg(1) & kTimerAbsTime)
        return Reply::proceed();
    int64_t request[2];  // seconds, nanoseconds
    if (!call.read(call.arg(2), request, kTimespecSize))
        return Reply::fail(-EFAULT);
    if (request[0] < 0 || request[1] < 0 || request[1] >= kNanosecondsPerSecond)
        return Reply::fail(-EINVAL);
    result.sleep_time += std::chrono::seconds(request[0]) + std::chrono::nanoseconds(request[1]);
    return real ? Reply::proceed() : Reply::returns(0);
}

// How the arguments of a watched call are laid out: the index of each
// argument, or -1 when the call has none of that kind.
struct CallShape {
    int nr;
    const char* name;
    int fd = -1;     // descriptor or directory descriptor
    int path = -1;
    int fd2 = -1;
    int path2 = -1;
    int flags = -1;
    int mode = -1;
};

// Every call through which a program can open, read, write, change, name or
// look at a file, so that none of them escapes the trace; but readlink,
// which the static C library's start-up makes on /proc/self/exe before the
// program runs, and which the programs never make (they read links with
// readlinkat).
constexpr CallShape kFileCalls[] = {
    {SYS_open, "open", -1, 0, -1, -1, 1, 2},
    {SYS_openat, "openat", 0, 1, -1, -1, 2, 3},
    {SYS_openat2, "openat2", 0, 1},
    {SYS_creat, "creat", -1, 0, -1, -1, -1, 1},
    {SYS_read, "read", 0},
    {SYS_pread64, "pread64", 0},
    {SYS_readv, "readv", 0},
    {SYS_preadv, "preadv", 0},
    {SYS_preadv2, "preadv2", 0},
    {SYS_write, "write", 0},
    {SYS_pwrite64, "pwrite64", 0},
    {SYS_writev, "writev", 0},
    {SYS_pwritev, "pwritev", 0},
    {SYS_pwritev2, "pwritev2", 0},
    {SYS_fsync, "fsync", 0},
    {SYS_fdatasync, "fdatasync", 0},
    {SYS_sync_file_range, "sync_file_range", 0},
    {SYS_syncfs, "syncfs", 0},
    {SYS_fchown, "fchown", 0},
    {SYS_fchownat, "fchownat", 0, 1, -1, -1, 4},
    {SYS_chown, "chown", -1, 0},
    {SYS_lchown, "lchown", -1, 0},
    {SYS_fchmod, "fchmod", 0, -1, -1, -1, -1, 1},
    {SYS_fchmodat, "fchmodat", 0, 1, -1, -1, -1, 2},
    {SYS_chmod, "chmod", -1, 0, -1, -1, -1, 1},
    {SYS_close, "close", 0},
    {SYS_close_range, "close_range", 0},
    {SYS_rename, "rename", -1, 0, -1, 1},
    {SYS_renameat, "renameat", 0, 1, 2, 3},
    {SYS_renameat2, "renameat2", 0, 1, 2, 3, 4},
    {SYS_unlink, "unlink", -1, 0},
    {SYS_unlinkat, "unlinkat", 0, 1, -1, -1, 2},
    {SYS_rmdir, "rmdir", -1, 0},
    {SYS_mkdir, "mkdir", -1, 0, -1, -1, -1, 1},
    {SYS_mkdirat, "mkdirat", 0, 1, -1, -1, -1, 2},
    {SYS_mknod, "mknod", -1, 0, -1, -1, -1, 1},
    {SYS_mknodat, "mknodat", 0, 1, -1, -1, -1, 2},
    {SYS_link, "link", -1, 0, -1, 1},
    {SYS_linkat, "linkat", 0, 1, 2, 3, 4},
    {SYS_symlink, "symlink", -1, 0, -1, 1},
    {SYS_symlinkat, "symlinkat", -1, 0, 1, 2},
    {SYS_truncate, "truncate", -1, 0},
    {SYS_ftruncate, "ftruncate", 0},
    {SYS_fallocate, "fallocate", 0},
    {SYS_stat, "stat", -1, 0},
    {SYS_lstat, "lstat", -1, 0},
    {SYS_fstat, "fstat", 0},
    {SYS_newfstatat, "newfstatat", 0, 1, -1, -1, 3},
    {SYS_statx, "statx", 0, 1, -1, -1, 2},
    {SYS_getdents64, "getdents64", 0},
    {SYS_getdents, "getdents", 0},
    {SYS_statfs, "statfs", -1, 0},
    {SYS_fstatfs, "fstatfs", 0},
    {SYS_readlinkat, "readlinkat", 0, 1},
    {SYS_getxattr, "getxattr", -1, 0},
    {SYS_lgetxattr, "lgetxattr", -1, 0},
    {SYS_fgetxattr, "fgetxattr", 0},
    {SYS_listxattr, "listxattr", -1, 0},
    {SYS_llistxattr, "llistxattr", -1, 0},
    {SYS_flistxattr, "flistxattr", 0},
};

const CallShape* file_call_shape(int nr)
{
    for (const CallShape& shape : kFileCalls)
        if (shape.nr == nr)
            return &shape;
    return nullptr;
}

// Watches the program's file-system calls for faults, a crash point, the
// trace and the exit. Calls made by the forked child before it execs the
// program (closing the descriptors it was handed) are never counted.
class CallWatcher {
public:
    CallWatcher(const RunOptions& options, RunResult& result)
        : options_(options), result_(result)
    {
    }

    static bool wanted(const RunOptions& options)
    {
        return !options.faults.empty() || options.kill_at > 0 || options.trace ||
               static_cast<bool>(options.at_exit) || static_cast<bool>(options.at_call);
    }

    static std::vector<int> syscalls()
    {
        std::vector<int> numbers = {SYS_execve, SYS_exit_group, SYS_getpid};
        for (const CallShape& shape : kFileCalls)
            numbers.push_back(shape.nr);
        return numbers;
    }

    // Nothing when the call is not one of ours.
    std::optional<Reply> handle(Notification& call)
    {
        const int nr = call.nr();
        if (nr == SYS_execve) {
            if (!exec_started_) {
                exec_started_ = true;
                result_.pid = call.pid();
            }
            if (!options_.count_after_exec_of.empty())
                program_started_ = program_started_ || call.read_string(call.arg(0)) == options_.count_after_exec_of;
            return Reply::proceed();
        }
        if (!exec_started_)
            return std::nullopt;
        if (nr == SYS_exit_group) {
            result_.exit_seen = true;
            if (options_.at_exit)
                options_.at_exit(call.pid());
            // A pid reused meanwhile would have been searched instead.
            if (!call.still_valid())
                throw NotificationGone{};
            return Reply::proceed();
        }
        const CallShape* shape = file_call_shape(nr);
        if (shape == nullptr && nr != SYS_getpid)
            return std::nullopt;

        TracedCall traced;
        traced.call = shape ? shape->name : "getpid";
        for (int i = 0; i < 6; ++i)
            traced.args[static_cast<size_t>(i)] = call.arg(i);
        if (shape)
            describe(call, *shape, traced);
        if (!counting_) {
            counting_ = options_.count_from.empty() ? nr == SYS_openat
                                                    : shape && shape->path >= 0 && traced.path == options_.count_from;
            counting_ = counting_ && (options_.count_after_exec_of.empty() || program_started_);
            if (!counting_) {
                ++result_.calls_before_counting;
                return Reply::proceed();
            }
        }
        if (nr != SYS_getpid)
            traced.position = ++result_.fs_calls;
        if (options_.at_call)
            options_.at_call(traced);

        std::optional<Reply> reply;
        if (traced.position > 0 && traced.position == options_.kill_at) {
            traced.killed = true;
            result_.killed_at_call = true;
            record(std::move(traced));
            // Never answered: an answer racing the kill could still let the
            // call run, which is exactly what a crash here must not do.
            kill(call.pid(), SIGKILL);
            throw NotificationGone{};
        }
        const int nth = ++seen_[traced.call];
        for (const Fault& fault : options_.faults) {
            if (fault.call == traced.call && fault.nth == nth) {
                traced.injected_error = fault.error;
                reply = Reply::fail(fault.error);
                break;
            }
        }
        record(std::move(traced));
        return reply ? *reply : Reply::proceed();
    }

private:
    static int as_fd(uint64_t value) { return static_cast<int>(static_cast<int32_t>(value)); }

    // One (directory descriptor, path) operand of a call; a path without a
    // descriptor argument is relative to the working directory.
    static void describe_operand(Notification& call, int fd_arg, int path_arg, int& fd,
                                 std::string& fd_path, std::string& path)
    {
        if (fd_arg >= 0) {
            fd = as_fd(call.arg(fd_arg));
            fd_path = call.descriptor_path(fd);
        } else if (path_arg >= 0) {
            fd = AT_FDCWD;
        }
        if (path_arg >= 0)
            path = call.read_string(call.arg(path_arg)).value_or("<unreadable>");
    }

    void describe(Notification& call, const CallShape& shape, TracedCall& traced)
    {
        describe_operand(call, shape.fd, shape.path, traced.fd, traced.fd_path, traced.path);
        describe_operand(call, shape.fd2, shape.path2, traced.fd2, traced.fd2_path, traced.path2);
        if (shape.flags >= 0)
            traced.flags = call.arg(shape.flags);
        if (shape.mode >= 0)
            traced.mode = call.arg(shape.mode);
        if (shape.nr == SYS_openat2) {
            uint64_t how[2] = {0, 0};  // struct open_how: flags, mode, resolve
            if (call.read(call.arg(2), how, sizeof how)) {
                traced.flags = how[0];
                traced.mode = how[1];
            }
        }
        // The C library makes fstat as newfstatat(fd, "", AT_EMPTY_PATH).
        if (shape.nr == SYS_newfstatat && traced.path.empty() && (traced.flags & AT_EMPTY_PATH))
            traced.call = "fstat";
    }

    void record(TracedCall&& traced)
    {
        if (options_.trace)
            result_.trace.push_back(std::move(traced));
    }

    const RunOptions& options_;
    RunResult& result_;
    std::map<std::string, int> seen_;
    bool exec_started_ = false;
    bool program_started_ = false;  // count_after_exec_of was executed
    bool counting_ = false;
};

void close_child_fds(const FilteredChild& child)
{
    close(child.listener);
    close(child.pidfd);
    close(child.exec_report);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return status;
}

} // namespace

RunResult run_supervised(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options)
{
    std::vector<int> intercepted = {SYS_socket, SYS_ioctl, kClockNanosleep};
    const bool watch = CallWatcher::wanted(options);
    if (watch) {
        const std::vector<int> more = CallWatcher::syscalls();
        intercepted.insert(intercepted.end(), more.begin(), more.end());
    }

    RunResult result;
    HciEmulator emulator(options.hci, result.hci);
    CallWatcher watcher(options, result);
    const FilteredChild child = spawn_filtered(program, args, intercepted, options.before_exec, options.environment);

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeout_ms > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);

    LoopEnd end;
    try {
        end = serve_notifications(
            child,
            [&](Notification& call) {
                if (call.nr() == kClockNanosleep)
                    return on_sleep(call, options.real_sleeps, result);
                if (watch) {
                    if (std::optional<Reply> reply = watcher.handle(call))
                        return *reply;
                }
                return emulator.handle(call);
            },
            deadline);
    } catch (...) {
        kill(child.pid, SIGKILL);
        wait_for(child.pid);
        close_child_fds(child);
        throw;
    }
    if (end == LoopEnd::TimedOut) {
        result.timed_out = true;
        kill(child.pid, SIGKILL);
    }
    const int status = wait_for(child.pid);
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);

    // Written only when exec failed: {stage, errno}.
    int failure[2] = {0, 0};
    if (read(child.exec_report, failure, sizeof failure) == sizeof failure)
        result.exec_errno = failure[1];
    close_child_fds(child);
    return result;
}

} // namespace tandrel::test
