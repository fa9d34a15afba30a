#include "supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
            return Reply::fail(EAFNOSUPPORT);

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
        if (config_.list_errno != 0)
            return Reply::fail(config_.list_errno);
        uint8_t count_bytes[2];
        if (!call.read(address, count_bytes, sizeof count_bytes))
            return Reply::fail(EFAULT);
        const uint16_t room = static_cast<uint16_t>(count_bytes[0] | (count_bytes[1] << 8));
        if (room == 0 || room > kDevListMaximum)
            return Reply::fail(EINVAL);

        const size_t filled = std::min<size_t>(room, config_.adapters.size());
        std::vector<uint8_t> out(kDevListHeaderSize + filled * kDevListEntrySize, 0);
        put_u16(out.data(), static_cast<uint16_t>(filled));
        for (size_t i = 0; i < filled; ++i)
            put_u16(out.data() + kDevListHeaderSize + i * kDevListEntrySize,
                    config_.adapters[i].dev_id);
        if (!call.write(address, out.data(), out.size()))
            return Reply::fail(EFAULT);
        return Reply::returns(0);
    }

    // struct hci_dev_info (92 bytes): u16 dev_id, char name[8], u8 bdaddr[6]
    // at offset 10; the rest (flags, counters, ...) is left zero.
    Reply device_info(Notification& call, uint64_t address)
    {
        if (config_.info_errno != 0)
            return Reply::fail(config_.info_errno);
        uint8_t info[kDevInfoSize];
        if (!call.read(address, info, sizeof info))
            return Reply::fail(EFAULT);
        const uint16_t id = static_cast<uint16_t>(info[0] | (info[1] << 8));
        const auto adapter = std::find_if(config_.adapters.begin(), config_.adapters.end(),
                                          [id](const HciAdapter& a) { return a.dev_id == id; });
        if (adapter == config_.adapters.end())
            return Reply::fail(ENODEV);

        memset(info, 0, sizeof info);
        put_u16(info, id);
        const std::string name = "hci" + std::to_string(id);
        memcpy(info + 2, name.c_str(), std::min<size_t>(name.size(), 7));
        memcpy(info + kDevInfoAddressOffset, adapter->bdaddr.data(), adapter->bdaddr.size());
        if (!call.write(address, info, sizeof info))
            return Reply::fail(EFAULT);
        return Reply::returns(0);
    }

    const HciConfig& config_;
    HciCounters& counters_;
    std::vector<int> owned_;
    std::vector<std::pair<dev_t, ino_t>> identities_;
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
    static constexpr int kIntercepted[] = {SYS_socket, SYS_ioctl};

    RunResult result;
    HciEmulator emulator(options.hci, result.hci);
    const FilteredChild child = spawn_filtered(program, args, kIntercepted, options.before_exec);

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeout_ms > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);

    LoopEnd end;
    try {
        end = serve_notifications(
            child, [&emulator](Notification& call) { return emulator.handle(call); }, deadline);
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
