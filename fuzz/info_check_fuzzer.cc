// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Fuzzes the check of a device's info file against the key to install, with
// the daemon's own parser, GLib's key-file parser, as the judge.
//
// The first 32 bytes of an input make the key text (a hex digit stays, any
// other byte picks one, in either case, as a key entry may hold them) and the rest
// is the file; an input shorter than that is all file, checked against a
// fixed key. Both are copied into buffers of exactly their size so that any
// read past either end is caught.
//
// Whatever the file holds, a verdict that names a key must be one the daemon
// reads: GLib loads the file and reads from group LinkKey exactly the 32
// characters at the offset as Key, and 4 as Type; and after those
// characters are rewritten with the new key, GLib loads the file and reads
// the new key and Type 4. The key is current exactly when the stored
// characters equal the new key, ignoring case.
#include <glib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/info_check.h"

namespace {

constexpr size_t kKeyText = 32;
constexpr char kFixedKey[] = "00112233445566778899AABBCCDDEEFF";
static_assert(sizeof kFixedKey == kKeyText + 1);
constexpr char kHexDigits[] = "0123456789ABCDEFabcdef";
constexpr int kLinkKeyType = 4;

[[noreturn]] void fail(const char* what, size_t offset)
{
    std::fprintf(stderr, "info check invariant broken: %s (offset %zu)\n", what, offset);
    std::abort();
}

uint8_t lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// What the daemon reads from a file: whether GLib loads it, and then the
// values of Key and Type in group LinkKey.
struct DaemonReads {
    bool loaded = false;
    bool has_key = false;
    char key[kKeyText + 1] = {};
    bool type_four = false;
};

DaemonReads read_as_the_daemon(const uint8_t* content, size_t size)
{
    DaemonReads reads;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, reinterpret_cast<const char*>(content), size, G_KEY_FILE_NONE, nullptr)) {
        reads.loaded = true;
        gchar* key = g_key_file_get_string(file, "LinkKey", "Key", nullptr);
        if (key != nullptr && std::strlen(key) == kKeyText) {
            reads.has_key = true;
            std::memcpy(reads.key, key, kKeyText);
        }
        g_free(key);
        GError* error = nullptr;
        const int type = g_key_file_get_integer(file, "LinkKey", "Type", &error);
        reads.type_four = error == nullptr && type == kLinkKeyType;
        g_clear_error(&error);
    }
    g_key_file_free(file);
    return reads;
}

// The daemon must read exactly `key` from the file, and Type 4.
void expect_daemon_reads(const uint8_t* content, size_t size, const char* key, size_t at, const char* when)
{
    const DaemonReads reads = read_as_the_daemon(content, size);
    if (!reads.loaded) {
        std::fprintf(stderr, "%s: ", when);
        fail("GLib cannot load the file", at);
    }
    if (!reads.has_key || std::memcmp(reads.key, key, kKeyText) != 0) {
        std::fprintf(stderr, "%s: ", when);
        fail("GLib reads another Key", at);
    }
    if (!reads.type_four) {
        std::fprintf(stderr, "%s: ", when);
        fail("GLib reads no Type 4", at);
    }
}

void check_verdict(const uint8_t* content, size_t size, const char* key, tandrel::InfoVerdict verdict)
{
    if (!verdict.takes_key())
        return;
    const size_t at = verdict.key_offset;
    if (at > size || size - at < kKeyText)
        fail("key offset outside the file", at);
    bool equal = true;
    for (size_t i = 0; i < kKeyText; ++i)
        equal = equal && lower(content[at + i]) == lower(static_cast<uint8_t>(key[i]));
    if (equal != verdict.holds_key)
        fail(equal ? "equal key reported as differing" : "different key reported as current", at);

    expect_daemon_reads(content, size, reinterpret_cast<const char*>(content + at), at, "as it is");
    if (!verdict.holds_key) {
        auto written = std::make_unique<uint8_t[]>(size);
        std::memcpy(written.get(), content, size);
        std::memcpy(written.get() + at, key, kKeyText);
        expect_daemon_reads(written.get(), size, key, at, "as it will be written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto key = std::make_unique<char[]>(kKeyText + 1);
    if (size >= kKeyText) {
        for (size_t i = 0; i < kKeyText; ++i)
            key[i] = std::isxdigit(data[i]) ? static_cast<char>(data[i]) : kHexDigits[data[i] % (sizeof kHexDigits - 1)];
        key[kKeyText] = '\0';
        data += kKeyText;
        size -= kKeyText;
    } else {
        std::memcpy(key.get(), kFixedKey, sizeof kFixedKey);
    }
    auto content = std::make_unique<uint8_t[]>(size);
    if (size > 0)
        std::memcpy(content.get(), data, size);
    tandrel::InfoVerdict verdict = tandrel::check_info({content.get(), size},
                                                        std::span<const char, 32>(key.get(), 32));
    check_verdict(content.get(), size, key.get(), verdict);
    return 0;
}
