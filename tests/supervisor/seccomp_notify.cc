// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "seccomp_notify.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace tandrel::test {
namespace {

// Marks calls made through the x32 ABI. They report the same audit architecture as ordinary x86-64
// calls, so the architecture test alone would let them past the filter under other numbers.
constexpr uint32_t kX32SyscallBit = 0x40000000;

[[noreturn]] void throw_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

sock_filter statement(uint16_t code, uint32_t k)
{
    return sock_filter{code, 0, 0, k};
}

// jt and jf are the numbers of instructions to skip when the test holds and when it does not; 0
// goes on with the next one.
sock_filter jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf)
{
    return sock_filter{code, jt, jf, k};
}

// What the child tells the parent when its own setup or the exec failed.
struct ChildFailure {
    int stage;  // kStageSetup or kStageExec
    int error;
};
constexpr int kStageSetup = 1;
constexpr int kStageExec = 2;

// A one-byte message with room for one descriptor, as SCM_RIGHTS passes it
// from the child to the supervisor.
struct FdMessage {
    char control[CMSG_SPACE(sizeof(int))] = {};
    char byte = 'L';
    iovec iov{&byte, 1};
    msghdr header{};

    FdMessage()
    {
        header.msg_iov = &iov;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    // The header points at members of this same object, so a copy would still refer to the
    // original's buffers.
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
};

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void child_fail(int report_fd, int stage)
{
    // errno is saved first, before write can change it. The message is small enough for a pipe to
    // take it in one piece.
    ChildFailure failure{stage, errno};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(127);
}

// Installs the filter, hands over the listener, waits for the go and executes the program. It
// never returns: each failure ends in _exit, so the copy of the parent's state is not unwound in
// the child.
[[noreturn]] void run_child(pid_t parent, int channel, int report_fd, const sock_fprog* filter,
                            const char* program, char* const argv[], char* const envp[])
{
    // A supervisor that dies must not leave the program blocked forever.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        child_fail(report_fd, kStageSetup);
    // Without this the kernel refuses a filter from an unprivileged process. The setting lasts
    // across the exec.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        child_fail(report_fd, kStageSetup);
    // The kernel creates the listener close-on-exec; it is closed below anyway.
    const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                  SECCOMP_FILTER_FLAG_NEW_LISTENER, filter);
    if (listener < 0)
        child_fail(report_fd, kStageSetup);

    int fd = static_cast<int>(listener);
    FdMessage message;
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &fd, sizeof fd);
    // The filter is already in force here. Were sendmsg among the watched calls, the child would
    // stop at it for good, because the parent cannot answer before it has the listener.
    if (sendmsg(channel, &message.header, MSG_NOSIGNAL) != 1)
        child_fail(report_fd, kStageSetup);
    close(fd);

    // Wait for the parent's go; end of file means it gave up on us.
    char go = 0;
    ssize_t got;
    do
        got = recv(channel, &go, 1, 0);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        _exit(127);
    close(channel);

    execve(program, argv, envp);
    // Reached only if execve failed. After a successful exec the close-on-exec report pipe is
    // closed instead, and its reader sees end of file without a message.
    child_fail(report_fd, kStageExec);
}

// Returns -1 as well when the child died before sending: its end of the channel then closes and
// recvmsg returns 0.
int receive_listener(int channel)
{
    FdMessage message;
    ssize_t got;
    do
        got = recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd;
    memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

void reap(pid_t pid)
{
    // The kill comes first so that the wait below cannot block on a child that is still running or
    // suspended in a call.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// Builds a program that kills the process on a foreign architecture or an x32 call, reports the
// listed calls to the listener and allows the rest. With n calls it has 7 + 2n instructions, at
// most 507, well under the kernel's limit of 4096.
std::vector<sock_filter> build_notify_filter(std::span<const int> syscalls)
{
    if (syscalls.size() > 250)
        throw std::invalid_argument("too many system calls for one filter");
    std::vector<sock_filter> program;
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    // The right architecture skips the kill that follows. This has to come before the number is
    // looked at, since numbers mean different calls on different architectures.
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // Here the sense is reversed: a number with the x32 bit falls into the kill, an ordinary one
    // skips it.
    program.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    for (int nr : syscalls) {
        // A match falls through to the notification; anything else skips it and tries the next
        // number.
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

Notification::Notification(int listener, const seccomp_notif& request)
    : listener_(listener), request_(request)
{
}

Notification::~Notification()
{
    // Only the memory descriptor, opened on first use, belongs to this object; the listener stays
    // open for later notifications.
    if (mem_fd_ >= 0)
        close(mem_fd_);
}

bool Notification::still_valid() const
{
    uint64_t id = request_.id;
    // The kernel knows the id only while the caller is still suspended in this call; a kill or an
    // interrupting signal ends that.
    return ioctl(listener_, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

void Notification::require_valid() const
{
    if (!still_valid())
        throw NotificationGone{};
}

int Notification::open_memory()
{
    if (mem_fd_ < 0) {
        const std::string path = "/proc/" + std::to_string(request_.pid) + "/mem";
        mem_fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (mem_fd_ < 0) {
            // If the open failed because the caller is gone, this throws NotificationGone, which
            // the loop takes as normal; other failures become a system error.
            require_valid();
            throw_errno("open child memory");
        }
        // The pid may have been reused between the notification and the
        // open; once this check passes the descriptor is the right process's.
        require_valid();
    }
    return mem_fd_;
}

bool Notification::read(uint64_t address, void* buffer, size_t size)
{
    const int fd = open_memory();
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(address));
    // Checked after the read, so that the bytes are known to come from a caller that was still
    // waiting. A short read, as at an unmapped page, returns false.
    require_valid();
    return got == static_cast<ssize_t>(size);
}

bool Notification::write(uint64_t address, const void* buffer, size_t size)
{
    const int fd = open_memory();
    // Checked before the write, because bytes once written could not be taken back.
    require_valid();
    const ssize_t put = pwrite(fd, buffer, size, static_cast<off_t>(address));
    return put == static_cast<ssize_t>(size);
}

std::optional<std::pair<dev_t, ino_t>> Notification::descriptor_identity(int fd)
{
    // Negative values such as AT_FDCWD name no open descriptor.
    if (fd < 0)
        return std::nullopt;
    const std::string path = "/proc/" + std::to_string(request_.pid) + "/fd/" + std::to_string(fd);
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    // Comes before the result is used; otherwise a vanished process would look like one whose
    // descriptor is closed.
    require_valid();
    if (!found)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

std::optional<std::string> Notification::read_string(uint64_t address, size_t limit)
{
    constexpr uint64_t kPage = 4096;
    const int fd = open_memory();
    std::string out;
    // Page by page, so that a string ending just before an unmapped page is
    // still read.
    while (out.size() < limit) {
        char chunk[kPage];
        // Reads up to the next page boundary at most: from address 0x1FF0 the first read takes 16
        // bytes, the following ones whole pages, and the last is cut to what is left of the limit.
        const size_t want = std::min<uint64_t>(kPage - address % kPage, limit - out.size());
        const ssize_t got = pread(fd, chunk, want, static_cast<off_t>(address));
        if (got <= 0)
            break;
        const void* end = memchr(chunk, '\0', static_cast<size_t>(got));
        if (end != nullptr) {
            out.append(chunk, static_cast<size_t>(static_cast<const char*>(end) - chunk));
            require_valid();
            return out;
        }
        out.append(chunk, static_cast<size_t>(got));
        address += static_cast<uint64_t>(got);
    }
    require_valid();
    // Either limit bytes held no terminator or the memory ended first; the partial text is
    // dropped.
    return std::nullopt;
}

std::string Notification::descriptor_path(int fd)
{
    if (fd < 0)
        return {};
    const std::string link = "/proc/" + std::to_string(request_.pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    require_valid();
    // readlink adds no terminator, so the length comes from its result. A failed lookup gives an
    // empty string.
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

FilteredChild spawn_filtered(const std::string& program, const std::vector<std::string>& args,
                             std::span<const int> syscalls,
                             const std::function<void(pid_t)>& before_exec,
                             const std::vector<std::string>& environment)
{
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> strings;
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    // These pointers lead into the strings above, which must not grow or move from here on.
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view variable(*e);
        const size_t equals = variable.find('=');
        // The name keeps its equals sign: "PATH=/bin" gives "PATH=", which a given "PATHS=1" does
        // not match. An entry without one gets an empty name and is passed on unchanged.
        const std::string_view name = variable.substr(0, equals == variable.npos ? 0 : equals + 1);
        const bool replaced = !name.empty() && std::any_of(environment.begin(), environment.end(),
                                                           [&](const std::string& v) { return v.starts_with(name); });
        if (!replaced)
            variables.emplace_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<sock_filter> filter = build_notify_filter(syscalls);
    sock_fprog fprog{static_cast<unsigned short>(filter.size()), filter.data()};

    // The channel carries the listener to us and then our go to the child.
    int channel[2], report[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)
        throw_errno("socketpair");
    if (pipe2(report, O_CLOEXEC) != 0)
        throw_errno("pipe2");

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw_errno("fork");
    if (pid == 0) {
        close(channel[0]);
        close(report[0]);
        run_child(parent, channel[1], report[1], &fprog, argv[0], argv.data(), envp.data());
    }
    // The parent must drop its copies of the child's ends, or the reads below would never see end
    // of file when the child dies.
    close(channel[1]);
    close(report[1]);

    FilteredChild child;
    child.pid = pid;
    child.exec_report = report[0];
    child.listener = receive_listener(channel[0]);
    if (child.listener < 0) {
        ChildFailure failure{};
        const ssize_t got = ::read(report[0], &failure, sizeof failure);
        close(channel[0]);
        close(report[0]);
        reap(pid);
        // A child that died without a complete report leaves no errno of its own, so EPROTO stands
        // in. It is set after the closes and the reap, which may change errno.
        errno = got == sizeof failure ? failure.error : EPROTO;
        throw_errno("child filter setup");
    }
    // The child has not been waited for yet, so its pid cannot have passed to another process.
    child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    try {
        if (child.pidfd < 0)
            throw_errno("pidfd_open");
        // The child is held at its wait for the go: the filter is installed, but the program has
        // not started.
        if (before_exec)
            before_exec(pid);
    } catch (...) {
        close(channel[0]);
        close(child.listener);
        close(report[0]);
        if (child.pidfd >= 0)
            close(child.pidfd);
        reap(pid);
        throw;
    }
    // Should the child be gone already, the send fails quietly (no SIGPIPE)
    // and the loop will find it exited.
    const char byte = 'G';
    (void)send(channel[0], &byte, 1, MSG_NOSIGNAL);
    // On success the listener, the pidfd and the report pipe stay open and pass to the caller, who
    // also has to wait for the child.
    close(channel[0]);
    return child;
}

// Answers one notification at a time until the child exits or the deadline passes. It neither
// reaps the child nor closes its descriptors, and on a timeout the child is left running.
LoopEnd serve_notifications(const FilteredChild& child, const NotificationHandler& handler,
                            std::optional<std::chrono::steady_clock::time_point> deadline)
{
    pollfd fds[2] = {{child.listener, POLLIN, 0}, {child.pidfd, POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return LoopEnd::TimedOut;
            // The cast rounds down, so one millisecond is added to keep poll from waking just
            // before the deadline: 1.7 ms left gives a timeout of 2.
            timeout = static_cast<int>(left.count()) + 1;
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("poll");
        }
        if (fds[1].revents & POLLIN)
            return LoopEnd::ChildExited;
        // Once no task uses the filter any more the listener only hangs up;
        // the pidfd tells when the exit is complete.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            fds[0].fd = -1;
        // A poll that timed out also comes through here; the next round finds the deadline passed.
        if (!(fds[0].revents & POLLIN))
            continue;

        seccomp_notif request;
        // The kernel rejects a receive buffer that is not zeroed.
        memset(&request, 0, sizeof request);
        if (ioctl(child.listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            // ENOENT: the caller went away between poll and receive.
            if (errno == ENOENT || errno == EINTR)
                continue;
            throw_errno("SECCOMP_IOCTL_NOTIF_RECV");
        }

        Reply reply;
        {
            // The inner block closes the notification's memory descriptor before the answer lets
            // the caller go on.
            Notification notification(child.listener, request);
            try {
                reply = handler(notification);
            } catch (const NotificationGone&) {
                // Nobody is waiting for this answer any more, so none is sent.
                continue;
            }
        }

        int rc;
        if (reply.kind == Reply::Kind::InjectFd) {
            seccomp_notif_addfd addfd{};
            addfd.id = request.id;
            // Installs the descriptor and completes the call in one step, with the new number as
            // the call's result. As no fixed number is requested, newfd stays 0 and the kernel
            // picks a free one.
            addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
            addfd.srcfd = static_cast<uint32_t>(reply.inject_fd);
            addfd.newfd = 0;
            addfd.newfd_flags = reply.inject_flags;
            rc = ioctl(child.listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd);
            // The result is the descriptor's number in the child, so any value from 0 up is
            // success and no separate response may follow.
            if (rc >= 0)
                continue;
        } else {
            seccomp_notif_resp response{};
            response.id = request.id;
            switch (reply.kind) {
            case Reply::Kind::Continue:
                // The kernel then runs the call itself; it accepts this flag only with error and
                // val left at zero.
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                break;
            case Reply::Kind::Error:
                // The kernel expects a negative errno here, such as -EINVAL.
                response.error = reply.error;
                break;
            case Reply::Kind::Value:
                response.val = reply.value;
                break;
            case Reply::Kind::InjectFd:
                break;
            }
            rc = ioctl(child.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
        // ENOENT means the caller went away before the answer arrived, which is no failure; the
        // loop goes on.
        if (rc < 0 && errno != ENOENT)
            throw_errno("answer notification");
    }
}

} // namespace tandrel::test
