// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Test helper run under the supervisor: makes the HCI calls a test asks for
// and writes what the "kernel" answered, one line per fact, to a report file.
//   hci_probe REPORT list ROOM      device list with room for ROOM entries
//   hci_probe REPORT info ID        device information for ID
//   hci_probe REPORT fds            the HCI socket's flags and all open descriptors
//   hci_probe REPORT reuse          ioctls on a duplicate and on a reused number
//   hci_probe REPORT pid DIR        own pid, and whether DIR/hook-<pid> exists
//   hci_probe REPORT sleep          sleeps for a minute
//   hci_probe REPORT exit N         exits with N

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

constexpr unsigned long kGetDevList = 0x800448D2;
constexpr unsigned long kGetDevInfo = 0x800448D3;
constexpr uint8_t kFill = 0xEE;

FILE* out;

int open_hci()
{
    const int fd = socket(31, SOCK_RAW | SOCK_CLOEXEC, 1);
    fprintf(out, "socket %d %d\n", fd < 0 ? -1 : 0, fd < 0 ? errno : 0);
    return fd;
}

void report_call(const char* name, int rc)
{
    fprintf(out, "%s %d %d\n", name, rc, rc != 0 ? errno : 0);
}

void report_bytes(const uint8_t* bytes, size_t size)
{
    fprintf(out, "bytes ");
    for (size_t i = 0; i < size; ++i)
        fprintf(out, "%02x", bytes[i]);
    fprintf(out, "\n");
}

int list_request(int fd, uint16_t room, uint8_t (&buffer)[36])
{
    memset(buffer, kFill, sizeof buffer);
    buffer[0] = static_cast<uint8_t>(room);
    buffer[1] = static_cast<uint8_t>(room >> 8);
    return ioctl(fd, kGetDevList, buffer);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    out = fopen(argv[1], "we");
    if (out == nullptr)
        return 101;
    const std::string op = argv[2];

    if (op == "list" && argc == 4) {
        const int fd = open_hci();
        if (fd >= 0) {
            uint8_t buffer[36];  // header and four entries
            report_call("ioctl", list_request(fd, static_cast<uint16_t>(atoi(argv[3])), buffer));
            report_bytes(buffer, sizeof buffer);
        }
    } else if (op == "info" && argc == 4) {
        const int fd = open_hci();
        if (fd >= 0) {
            uint8_t buffer[272];
            memset(buffer, kFill, sizeof buffer);
            const int id = atoi(argv[3]);
            buffer[0] = static_cast<uint8_t>(id);
            buffer[1] = static_cast<uint8_t>(id >> 8);
            report_call("ioctl", ioctl(fd, kGetDevInfo, buffer));
            report_bytes(buffer, 100);
        }
    } else if (op == "fds") {
        const int fd = open_hci();
        fprintf(out, "cloexec %d\n", (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 1 : 0);
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr)
            return 102;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(dir) ||
                atoi(entry->d_name) == fileno(out))
                continue;
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[256] = {};
            if (readlink(link.c_str(), target, sizeof target - 1) < 0)
                return 103;
            fprintf(out, "fd %s %s\n", entry->d_name, target);
        }
        closedir(dir);
    } else if (op == "reuse") {
        const int fd = open_hci();
        uint8_t buffer[36];
        const int copy = dup(fd);
        report_call("dup", list_request(copy, 2, buffer));
        close(copy);
        close(fd);
        const int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
        fprintf(out, "same_number %d\n", reused == fd ? 1 : 0);
        report_call("reused", list_request(reused, 2, buffer));
    } else if (op == "pid" && argc == 4) {
        const std::string hook = std::string(argv[3]) + "/hook-" + std::to_string(getpid());
        fprintf(out, "pid %d\n", static_cast<int>(getpid()));
        fprintf(out, "hook_file %d\n", access(hook.c_str(), F_OK) == 0 ? 1 : 0);
    } else if (op == "sleep") {
        fclose(out);
        sleep(60);
        return 0;
    } else if (op == "exit" && argc == 4) {
        fclose(out);
        return atoi(argv[3]);
    } else {
        return 104;
    }
    fclose(out);
    return 0;
}
