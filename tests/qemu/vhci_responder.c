// vhci-responder ADDRESS READY_FILE
//
// Runs inside the test VM. Registers one virtual controller with the kernel's
// hci_vhci driver and plays the controller's side of the kernel's setup
// sequence: every command gets a successful Command Complete event whose
// return parameters are zero except where the kernel needs real values (the
// address above all, given as "01:23:45:67:89:AB").
//
// The controller lives as long as /dev/vhci stays open, so this process keeps
// running until it is killed. READY_FILE is created once the kernel has taken
// the address in: the kernel sends its setup commands one at a time, each only
// after it has handled the answer to the previous one, so the first command
// that arrives after our Read BD_ADDR answer proves the address is set.

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    kCommandPacket = 0x01,
    kEventPacket = 0x04,
    kVendorPacket = 0xff,
    kCommandCompleteEvent = 0x0e,
    kCreatePrimaryController = 0x00,
};

enum {
    kReadLocalVersion = 0x1001,
    kReadLocalFeatures = 0x1003,
    kReadBufferSize = 0x1005,
    kReadBdAddr = 0x1009,
};

// Return parameter lengths, status byte included. The kernel refuses an
// answer shorter than its structure before it even looks at the status, so
// every command it sends during setup must be listed with its full length.
struct ReturnLength {
    uint16_t opcode;
    uint8_t length;
};

static const struct ReturnLength kReturnLengths[] = {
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

// Fills the return parameters after the status byte.
static void fill_return(uint16_t opcode, uint8_t* ret, const uint8_t address[6])
{
    switch (opcode) {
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

int main(int argc, char** argv)
{
    uint8_t address[6];
    if (argc != 3 || parse_address(argv[1], address) != 0) {
        fprintf(stderr, "usage: vhci-responder XX:XX:XX:XX:XX:XX READY_FILE\n");
        return 2;
    }
    const char* ready_file = argv[2];

    int fd = open("/dev/vhci", O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "vhci-responder: /dev/vhci: %s\n", strerror(errno));
        return 1;
    }
    const uint8_t create[] = {kVendorPacket, kCreatePrimaryController};
    if (write_packet(fd, create, sizeof create) != 0)
        return 1;

    int address_answered = 0;
    int ready = 0;
    uint8_t in[1024];
    for (;;) {
        ssize_t n = read(fd, in, sizeof in);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "vhci-responder: read: %s\n", strerror(errno));
            return 1;
        }
        if (n == 0) {
            fprintf(stderr, "vhci-responder: /dev/vhci closed\n");
            return 1;
        }
        if (in[0] == kVendorPacket && n >= 4) {
            fprintf(stderr, "vhci-responder: %s registered as hci%u\n", argv[1], in[2] | in[3] << 8);
            continue;
        }
        if (in[0] != kCommandPacket || n < 4)
            continue; // data packets: nothing to answer

        uint16_t opcode = (uint16_t)(in[1] | in[2] << 8);
        if (address_answered && !ready) {
            int rfd = open(ready_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (rfd < 0) {
                fprintf(stderr, "vhci-responder: %s: %s\n", ready_file, strerror(errno));
                return 1;
            }
            close(rfd);
            ready = 1;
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
        fill_return(opcode, out + 6, address); // out[6] is the status: success
        if (write_packet(fd, out, (size_t)(6 + length)) != 0)
            return 1;
        if (opcode == kReadBdAddr)
            address_answered = 1;
    }
}
