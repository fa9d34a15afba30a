// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// vhci-responder [OPTIONS] ADDRESS READY_FILE
//
// Runs inside the test VMs. Registers one virtual controller with the
// kernel's hci_vhci driver, or with --hci-uart through its hci_uart line
// discipline, and plays the controller's side of the kernel's setup
// sequence: every command gets a successful Command Complete event whose
// return parameters are zero except where the kernel needs real values (the
// address above all, given as "01:23:45:67:89:AB").
//
// The controller lives as long as /dev/vhci (or the pseudo-terminal) stays
// open, so this process keeps running until it is killed. READY_FILE ("-" for none) is created once the
// kernel has taken the address in: the kernel sends its setup commands one at
// a time, each only after it has handled the answer to the previous one, so
// the first command that arrives after our Read BD_ADDR answer proves the
// address is set.
//
// Options:
//   --hci-uart        register the controller through hci_uart instead, for
//                     kernels built without hci_vhci: a pseudo-terminal
//                     whose far end gets the N_HCI line discipline and the H4
//                     protocol, so that the kernel talks HCI over it as over
//                     a serial line; this process plays the controller on
//                     the near end.
// and, for the test that boots a whole system:
//   --notify          tell systemd (NOTIFY_SOCKET) READY=1 once the kernel has
//                     registered the controller: the device exists from then
//                     on, as a plugged-in controller's does, set up or not.
//   --address-delay MS  answer each command up to the first Read BD_ADDR MS
//                     milliseconds late, as a controller that loads its
//                     firmware first does: the kernel gives each command 2 s,
//                     so one late answer alone leaves the address known too
//                     soon for a system that takes seconds to react to a new
//                     device (as one under software emulation does).
//   --control FIFO    each line "XX:XX:XX:XX:XX:XX" written to FIFO makes the
//                     controller send a Link Key Request event for that device.
//   --log FILE        append the host's answers to those requests:
//                     "040b <device> <key as 32 hex digits>" for a Link Key
//                     Request Reply, "040c <device>" for a negative one.
//   --trace FILE      append "<seconds since boot> in|out <opcode>" for each
//                     command read from the kernel and each answer written,
//                     so that a command the kernel gave up on shows whether
//                     it reached us late or was answered late.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/tty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// The hci_uart line discipline's requests (the kernel's
// drivers/bluetooth/hci_uart.h; not among its exported headers).
#define HCIUARTSETPROTO _IOW('U', 200, int)
#define HCIUARTGETDEVICE _IOR('U', 202, int)
#define HCIUARTSETFLAGS _IOW('U', 203, int)
#define HCI_UART_H4 0
#define HCI_UART_RESET_ON_INIT 1 // a flag's bit number

enum {
    kCommandPacket = 0x01,
    kAclPacket = 0x02,
    kScoPacket = 0x03,
    kEventPacket = 0x04,
    kIsoPacket = 0x05,
    kVendorPacket = 0xff,
    kCommandCompleteEvent = 0x0e,
    kLinkKeyRequestEvent = 0x17,
    kCreatePrimaryController = 0x00,
};

enum {
    kReadLocalVersion = 0x1001,
    kReadLocalFeatures = 0x1003,
    kReadBufferSize = 0x1005,
    kReadBdAddr = 0x1009,
    kLinkKeyRequestReply = 0x040b,
    kLinkKeyRequestNegativeReply = 0x040c,
};

// Return parameter lengths, status byte included. The kernel refuses an
// answer shorter than its structure before it even looks at the status, so
// every command it sends during setup must be listed with its full length.
struct ReturnLength {
    uint16_t opcode;
    uint8_t length;
};

static const struct ReturnLength kReturnLengths[] = {
    {0x040b, 7},   // Link Key Request Reply (status, device)
    {0x040c, 7},   // Link Key Request Negative Reply (status, device)
    {0x0c01, 1},   // Set Event Mask
    {0x0c03, 1},   // Reset
    {0x0c05, 1},   // Set Event Filter
    {0x0c14, 249}, // Read Local Name
    {0x0c16, 1},   // Write Connection Accept Timeout
    {0x0c1b, 5},   // Read Page Scan Activity
    {0x0c23, 4},   // Read Class of Device
    {0x0c25, 3},   // Read Voice Setting
    {0x0c38, 2},   // Read Number of Supported IAC
    {0x0c39, 2},   // Read Current IAC LAP (no LAP)
    {0x0c46, 2},   // Read Page Scan Type
    {0x0c58, 2},   // Read Inquiry Response Transmit Power Level
    {0x1001, 9},   // Read Local Version Information
    {0x1002, 65},  // Read Local Supported Commands
    {0x1003, 9},   // Read Local Supported Features
    {0x1004, 11},  // Read Local Extended Features
    {0x1005, 8},   // Read Buffer Size
    {0x1009, 7},   // Read BD_ADDR
};

static int return_length(uint16_t opcode)
{
    for (size_t i = 0; i < sizeof kReturnLengths / sizeof kReturnLengths[0]; ++i)
        if (kReturnLengths[i].opcode == opcode)
            return kReturnLengths[i].length;
    return -1;
}

// Device addresses travel least significant byte first.
static int parse_address(const char* text, uint8_t out[6])
{
    unsigned b[6];
    char tail;
    if (strlen(text) != 17 ||
        sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return -1;
    for (int i = 0; i < 6; ++i)
        out[i] = (uint8_t)b[5 - i]; // least significant byte first
    return 0;
}

static void put_le16(uint8_t* p, unsigned value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static int write_packet(int fd, const uint8_t* p, size_t n)
{
    ssize_t done = write(fd, p, n);
    if (done != (ssize_t)n) {
        fprintf(stderr, "vhci-responder: write: %s\n", done < 0 ? strerror(errno) : "short write");
        return -1;
    }
    return 0;
}

static void format_address(const uint8_t in[6], char out[18])
{
    snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", in[5], in[4], in[3], in[2], in[1], in[0]);
}

// Fills the return parameters after the status byte. PARAMS are the
// command's own parameters, N bytes of them.
static void fill_return(uint16_t opcode, uint8_t* ret, const uint8_t address[6],
                        const uint8_t* params, size_t n)
{
    switch (opcode) {
    case kLinkKeyRequestReply:
    case kLinkKeyRequestNegativeReply:
        if (n >= 6)
            memcpy(ret + 1, params, 6); // the device the answer was for
        break;
    case kReadBdAddr:
        memcpy(ret + 1, address, 6);
        break;
    case kReadLocalVersion:
        ret[1] = 0x06; // HCI version 4.0, so that the kernel reads the supported commands
        ret[4] = 0x06; // LMP version
        break;
    case kReadBufferSize:
        put_le16(ret + 1, 1021); // ACL data length
        ret[3] = 64;             // SCO data length
        put_le16(ret + 4, 8);    // ACL packets
        put_le16(ret + 6, 8);    // SCO packets
        break;
    case kReadLocalFeatures:
        break; // no features: a plain BR/EDR controller with the shortest setup
    default:
        break;
    }
}

// Sends "READY=1" to the datagram socket systemd named in NOTIFY_SOCKET.
static int notify_ready(void)
{
    const char* path = getenv("NOTIFY_SOCKET");
    if (path == NULL || path[0] == '\0' || strlen(path) >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
        fprintf(stderr, "vhci-responder: --notify without a usable NOTIFY_SOCKET\n");
        return -1;
    }
    struct sockaddr_un to;
    memset(&to, 0, sizeof to);
    to.sun_family = AF_UNIX;
    size_t length = strlen(path);
    memcpy(to.sun_path, path, length);
    if (to.sun_path[0] == '@')
        to.sun_path[0] = '\0'; // an abstract socket
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    static const char kReady[] = "READY=1";
    if (fd < 0 || sendto(fd, kReady, sizeof kReady - 1, 0, (const struct sockaddr*)&to,
                         (socklen_t)(offsetof(struct sockaddr_un, sun_path) + length)) < 0) {
        fprintf(stderr, "vhci-responder: notify: %s\n", strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

static void sleep_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Sends a Link Key Request event for each complete address line read from the
// control FIFO. LINE holds a partial line between calls.
static int handle_control(int control, int vhci, char line[64], size_t* used)
{
    char buffer[256];
    ssize_t n = read(control, buffer, sizeof buffer);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
            if (*used < 63)
                line[(*used)++] = buffer[i];
            continue;
        }
        line[*used] = '\0';
        *used = 0;
        uint8_t device[6];
        if (parse_address(line, device) != 0) {
            fprintf(stderr, "vhci-responder: control: not an address: %s\n", line);
            continue;
        }
        uint8_t event[3 + 6] = {kEventPacket, kLinkKeyRequestEvent, 6};
        memcpy(event + 3, device, 6);
        if (write_packet(vhci, event, sizeof event) != 0)
            return -1;
        fprintf(stderr, "vhci-responder: link key request for %s sent\n", line);
    }
    return 0;
}

// Appends the host's answer to a link key request to the log.
static int log_answer(const char* log_path, uint16_t opcode, const uint8_t* params, size_t n)
{
    if (log_path == NULL || n < 6)
        return 0;
    char device[18];
    format_address(params, device);
    char text[80];
    int length = snprintf(text, sizeof text, "%04x %s", opcode, device);
    if (opcode == kLinkKeyRequestReply && n >= 22)
        for (int i = 0; i < 16; ++i)
            length += snprintf(text + length, sizeof text - (size_t)length, "%s%02X", i ? "" : " ",
                               params[6 + i]);
    text[length++] = '\n';
    int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text, (size_t)length) != length) {
        fprintf(stderr, "vhci-responder: %s: %s\n", log_path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

// Length of the packet that BUFFER (N bytes) starts with, by its type and
// length fields: 0 while it is incomplete, -1 for a type we do not know.
// A serial line is a stream that may split or join packets (hci_vhci hands
// over one whole packet per read).
static long packet_length(const uint8_t* buffer, size_t n)
{
    size_t header, length;
    if (n < 1)
        return 0;
    switch (buffer[0]) {
    case kCommandPacket: // opcode (2), parameter length (1)
    case kScoPacket:     // handle (2), data length (1)
        header = 4;
        length = n >= header ? buffer[3] : 0;
        break;
    case kAclPacket: // handle (2), data length (2)
    case kIsoPacket: // handle (2), data length (14 bits)
        header = 5;
        length = n >= header ? (size_t)(buffer[3] | buffer[4] << 8) : 0;
        if (buffer[0] == kIsoPacket)
            length &= 0x3fff;
        break;
    case kEventPacket: // code (1), parameter length (1)
        header = 3;
        length = n >= header ? buffer[2] : 0;
        break;
    default:
        return -1;
    }
    return n >= header + length ? (long)(header + length) : 0;
}

struct Controller {
    uint8_t address[6];
    int trace; // descriptor of the --trace file, or -1
    const char* address_text;
    const char* ready_file;
    const char* log_path;
    long address_delay_ms;
    int notify;
    int address_answered;
    int ready;
};

// One line of the --trace file. CLOCK_MONOTONIC is the clock of the
// journal's monotonic stamps; the file is on a memory file system, so that
// writing it never waits for another process.
static void trace(const struct Controller* c, const char* what, uint16_t opcode)
{
    if (c->trace < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    int length = snprintf(line, sizeof line, "%lld.%06ld %s %04x\n", (long long)now.tv_sec,
                          now.tv_nsec / 1000, what, opcode);
    if (write(c->trace, line, (size_t)length) != length)
        fprintf(stderr, "vhci-responder: trace: %s\n", strerror(errno));
}

// Answers one packet from the kernel on FD. Returns 0, or -1 on a failure.
static int handle_packet(struct Controller* c, int fd, const uint8_t* in, size_t n)
{
    if (in[0] == kVendorPacket && n >= 4) {
        fprintf(stderr, "vhci-responder: %s registered as hci%u\n", c->address_text, in[2] | in[3] << 8);
        return c->notify ? notify_ready() : 0;
    }
    if (in[0] != kCommandPacket || n < 4)
        return 0; // data packets: nothing to answer

    uint16_t opcode = (uint16_t)(in[1] | in[2] << 8);
    trace(c, "in", opcode);
    const uint8_t* params = in + 4;
    size_t param_length = in[3] <= n - 4 ? in[3] : n - 4;
    if (c->address_answered && !c->ready && c->ready_file != NULL) {
        int rfd = open(c->ready_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (rfd < 0) {
            fprintf(stderr, "vhci-responder: %s: %s\n", c->ready_file, strerror(errno));
            return -1;
        }
        close(rfd);
        c->ready = 1;
    }
    if ((opcode == kLinkKeyRequestReply || opcode == kLinkKeyRequestNegativeReply) &&
        log_answer(c->log_path, opcode, params, param_length) != 0)
        return -1;
    if (!c->address_answered && c->address_delay_ms > 0) {
        if (opcode == kReadBdAddr)
            fprintf(stderr, "vhci-responder: answering Read BD_ADDR in %ld ms\n", c->address_delay_ms);
        else
            fprintf(stderr, "vhci-responder: answering command 0x%04x in %ld ms\n", opcode,
                    c->address_delay_ms);
        sleep_ms(c->address_delay_ms);
    }

    int length = return_length(opcode);
    if (length < 0) {
        fprintf(stderr, "vhci-responder: unlisted command 0x%04x answered with a status only\n",
                opcode);
        length = 1;
    }
    uint8_t out[3 + 3 + 255];
    memset(out, 0, sizeof out);
    out[0] = kEventPacket;
    out[1] = kCommandCompleteEvent;
    out[2] = (uint8_t)(3 + length);
    out[3] = 1; // the kernel may send one more command
    put_le16(out + 4, opcode);
    fill_return(opcode, out + 6, c->address, params, param_length); // out[6] is the status: success
    if (write_packet(fd, out, (size_t)(6 + length)) != 0)
        return -1;
    trace(c, "out", opcode);
    if (opcode == kReadBdAddr && !c->address_answered && c->address_delay_ms > 0)
        fprintf(stderr, "vhci-responder: Read BD_ADDR answered\n");
    if (opcode == kReadBdAddr)
        c->address_answered = 1;
    return 0;
}

// Registers a controller with hci_vhci; returns the descriptor to play it on.
static int open_vhci(void)
{
    int fd = open("/dev/vhci", O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "vhci-responder: /dev/vhci: %s\n", strerror(errno));
        return -1;
    }
    const uint8_t create[] = {kVendorPacket, kCreatePrimaryController};
    if (write_packet(fd, create, sizeof create) != 0)
        return -1;
    return fd;
}

// Registers a controller with hci_uart over a pseudo-terminal; returns the
// near end's descriptor to play it on. The far end stays open (leaked on
// purpose): closing it would unregister the controller.
static int open_hci_uart(const struct Controller* c)
{
    int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (near < 0 || grantpt(near) != 0 || unlockpt(near) != 0) {
        fprintf(stderr, "vhci-responder: pseudo-terminal: %s\n", strerror(errno));
        return -1;
    }
    const char* far_name = ptsname(near);
    int far = far_name != NULL ? open(far_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    struct termios mode;
    if (far < 0 || tcgetattr(far, &mode) != 0) {
        fprintf(stderr, "vhci-responder: %s: %s\n", far_name ? far_name : "ptsname", strerror(errno));
        return -1;
    }
    cfmakeraw(&mode); // no byte of the stream may be changed or held back
    int discipline = N_HCI;
    if (tcsetattr(far, TCSANOW, &mode) != 0 || ioctl(far, TIOCSETD, &discipline) != 0) {
        fprintf(stderr, "vhci-responder: N_HCI line discipline: %s\n", strerror(errno));
        return -1;
    }
    // The controller is reset when it is powered on, not when it is powered
    // off (the kernel's default for hci_uart). A reset at power-off is the
    // last command before the kernel closes the line, and reading it makes
    // the tty layer queue the line discipline's transmit work; when the
    // close overtakes that work (seen on Debian 12's arm64 kernel, with the
    // guest busy: the work was queued as we read the reset and never ran),
    // the discipline stays marked as sending, and the next power-on's
    // commands never reach the line: "command 0x1003 tx timeout". Reset at
    // power-on, nothing is sent at power-off, as a controller plugged in
    // over USB is handled.
    if (ioctl(far, HCIUARTSETFLAGS, 1 << HCI_UART_RESET_ON_INIT) != 0) {
        fprintf(stderr, "vhci-responder: HCIUARTSETFLAGS: %s\n", strerror(errno));
        return -1;
    }
    // Registers the controller; the kernel starts its setup at once, and its
    // commands wait in the pseudo-terminal until we read them.
    if (ioctl(far, HCIUARTSETPROTO, HCI_UART_H4) != 0) {
        fprintf(stderr, "vhci-responder: HCIUARTSETPROTO: %s\n", strerror(errno));
        return -1;
    }
    int index = ioctl(far, HCIUARTGETDEVICE);
    if (index < 0) {
        fprintf(stderr, "vhci-responder: HCIUARTGETDEVICE: %s\n", strerror(errno));
        return -1;
    }
    fprintf(stderr, "vhci-responder: %s registered as hci%d (hci_uart)\n", c->address_text, index);
    if (c->notify && notify_ready() != 0)
        return -1;
    return near;
}

int main(int argc, char** argv)
{
    struct Controller c;
    memset(&c, 0, sizeof c);
    c.trace = -1;
    int hci_uart = 0;
    const char* control_path = NULL;
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--notify") == 0)
            c.notify = 1;
        else if (strcmp(argv[arg], "--hci-uart") == 0)
            hci_uart = 1;
        else if (strcmp(argv[arg], "--address-delay") == 0 && arg + 1 < argc)
            c.address_delay_ms = strtol(argv[++arg], NULL, 10);
        else if (strcmp(argv[arg], "--control") == 0 && arg + 1 < argc)
            control_path = argv[++arg];
        else if (strcmp(argv[arg], "--log") == 0 && arg + 1 < argc)
            c.log_path = argv[++arg];
        else if (strcmp(argv[arg], "--trace") == 0 && arg + 1 < argc) {
            c.trace = open(argv[++arg], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (c.trace < 0) {
                fprintf(stderr, "vhci-responder: %s: %s\n", argv[arg], strerror(errno));
                return 1;
            }
        } else
            break;
    }
    if (argc - arg != 2 || parse_address(argv[arg], c.address) != 0 || c.address_delay_ms < 0) {
        fprintf(stderr, "usage: vhci-responder [--hci-uart] [--notify] [--address-delay MS] "
                        "[--control FIFO] [--log FILE] [--trace FILE] XX:XX:XX:XX:XX:XX READY_FILE|-\n");
        return 2;
    }
    c.address_text = argv[arg];
    c.ready_file = strcmp(argv[arg + 1], "-") == 0 ? NULL : argv[arg + 1];

    int control = -1;
    if (control_path != NULL) {
        if (mkfifo(control_path, 0600) != 0 && errno != EEXIST) {
            fprintf(stderr, "vhci-responder: %s: %s\n", control_path, strerror(errno));
            return 1;
        }
        // Open for writing too, so that the FIFO never reads as closed
        // between two writers.
        control = open(control_path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (control < 0) {
            fprintf(stderr, "vhci-responder: %s: %s\n", control_path, strerror(errno));
            return 1;
        }
    }

    int fd = hci_uart ? open_hci_uart(&c) : open_vhci();
    if (fd < 0)
        return 1;

    char control_line[64];
    size_t control_used = 0;
    uint8_t in[4096];
    size_t used = 0;
    for (;;) {
        struct pollfd watch[2] = {{fd, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(watch, control >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "vhci-responder: poll: %s\n", strerror(errno));
            return 1;
        }
        if (control >= 0 && (watch[1].revents & POLLIN) &&
            handle_control(control, fd, control_line, &control_used) != 0) {
            fprintf(stderr, "vhci-responder: control: %s\n", strerror(errno));
            return 1;
        }
        if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = read(fd, in + used, sizeof in - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "vhci-responder: read: %s\n", strerror(errno));
            return 1;
        }
        if (n == 0) {
            fprintf(stderr, "vhci-responder: %s closed\n", hci_uart ? "pseudo-terminal" : "/dev/vhci");
            return 1;
        }
        if (!hci_uart) {
            if (handle_packet(&c, fd, in, (size_t)n) != 0)
                return 1;
            continue;
        }
        used += (size_t)n;
        long length;
        while ((length = packet_length(in, used)) > 0) {
            if (handle_packet(&c, fd, in, (size_t)length) != 0)
                return 1;
            used -= (size_t)length;
            memmove(in, in + length, used);
        }
        if (length < 0 || used == sizeof in) {
            fprintf(stderr, "vhci-responder: cannot frame the packet starting with 0x%02x\n", in[0]);
            return 1;
        }
    }
}
