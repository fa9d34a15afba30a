// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// tandrel-hci-emu: runs a program with an emulated Bluetooth HCI socket.
// Prints nothing itself except usage errors; exits with the program's status
// (128 + signal number when a signal ended it).

#include <errno.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "supervisor.h"

namespace {

// Returned both for a bad command line and for an exception from the supervised run, apart from
// 127 (the program could not be executed) and from 128 + signal.
constexpr int kUsageStatus = 125;

int usage(const char* why)
{
    fprintf(stderr,
            "tandrel-hci-emu: %s\n"
            "usage: tandrel-hci-emu [--no-bluetooth] [--adapter XX:XX:XX:XX:XX:XX]...\n"
            "                       [--list-errno N] [--info-errno N] -- PROGRAM ARGS...\n",
            why);
    return kUsageStatus;
}

// "01:23:45:67:89:AB" is written most significant byte first; the kernel
// stores the address least significant byte first.
bool parse_address(const char* text, std::array<uint8_t, 6>& out)
{
    // Six two-digit pairs and five colons make 17 characters; with the length fixed here, the
    // indexing below stays inside the string.
    if (strlen(text) != 17)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char* part = text + i * 3;
        // The last pair is followed by the terminator, not a colon, so i = 5 is left out.
        if (i < 5 && part[2] != ':')
            return false;
        unsigned value = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = part[j];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
        // For "01:23:45:67:89:AB" the first pair, 0x01, goes to out[5] and the last, 0xAB, to
        // out[0].
        out[static_cast<size_t>(5 - i)] = static_cast<uint8_t>(value);
    }
    return true;
}

// An errno number as the command line gives it (positive), kept as the
// emulator takes it: -errno.
bool parse_errno(const char* text, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    // Refuses overflow (errno), text without digits (end == text) and trailing characters such as
    // "5x". 4095 is the largest errno the kernel can return from a system call; "5" is stored as
    // -5. On failure out keeps its value.
    if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > 4095)
        return false;
    out = -static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tandrel::test::RunOptions options;
    options.timeout_ms = 0;
    // The demo shows the program as it runs, waits included.
    options.real_sleeps = true;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--no-bluetooth") {
            options.hci.bluetooth = false;
        } else if (arg == "--adapter" && i + 1 < argc) {
            tandrel::test::HciAdapter adapter;
            // The id is the number of adapters configured so far, so ids rise by one in the order
            // of the --adapter options.
            adapter.dev_id = static_cast<uint16_t>(options.hci.adapters.size());
            if (!parse_address(argv[++i], adapter.bdaddr))
                return usage("bad adapter address");
            options.hci.adapters.push_back(adapter);
        } else if (arg == "--list-errno" && i + 1 < argc) {
            if (!parse_errno(argv[++i], options.hci.list_error))
                return usage("bad errno");
        } else if (arg == "--info-errno" && i + 1 < argc) {
            if (!parse_errno(argv[++i], options.hci.info_error))
                return usage("bad errno");
        } else {
            // An option that needs a value but stands last also ends here, because its i + 1 <
            // argc test fails. The temporary string lives until usage has printed it.
            return usage(("unexpected argument: " + arg).c_str());
        }
    }
    // True both when "--" never came and when nothing follows it.
    if (i >= argc)
        return usage("no program given");

    const std::string program = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    try {
        const tandrel::test::RunResult result =
            tandrel::test::run_supervised(program, args, options);
        // Tested before the other results: if the exec failed, no program ran whose status could
        // be passed on. 127 is what shells use for a command that cannot be run.
        if (result.exec_errno != 0) {
            fprintf(stderr, "tandrel-hci-emu: cannot run %s: %s\n", program.c_str(),
                    strerror(result.exec_errno));
            return 127;
        }
        if (result.term_signal != 0)
            return 128 + result.term_signal;
        return result.exit_status;
    } catch (const std::exception& e) {
        fprintf(stderr, "tandrel-hci-emu: %s\n", e.what());
        return kUsageStatus;
    }
}
