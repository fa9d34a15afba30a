// Fuzzes the check of a device's info file against the key to install.
//
// The first 32 bytes of an input are the key text and the rest is the file;
// an input shorter than that is all file, checked against a fixed key. Both
// are copied into buffers of exactly their size so that any read past either
// end is caught.
//
// Whatever the file holds, a verdict that names a key must point at 32 hex
// digits that follow "Key=" at the start of a line and end that line, inside
// the "[LinkKey]" section; and the key is current exactly when those digits
// equal the wanted key, ignoring case.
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

[[noreturn]] void fail(const char* what, size_t offset)
{
    std::fprintf(stderr, "info check invariant broken: %s (offset %zu)\n", what, offset);
    std::abort();
}

bool hex_digit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint8_t lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// The last section line that starts before `end` is "[LinkKey]", with or
// without a carriage return.
bool in_link_key_section(const uint8_t* content, size_t end)
{
    static const char kLine[] = "[LinkKey]";
    const size_t length = sizeof kLine - 1;
    bool inside = false;
    for (size_t start = 0; start < end;) {
        const void* newline = std::memchr(content + start, '\n', end - start);
        size_t stop = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - content) : end;
        size_t n = stop - start;
        if (n > 0 && content[start + n - 1] == '\r')
            --n;
        if (n > 0 && content[start] == '[')
            inside = n == length && std::memcmp(content + start, kLine, length) == 0;
        start = stop + 1;
    }
    return inside;
}

void check_verdict(const uint8_t* content, size_t size, const char* key, tandrel::InfoVerdict verdict)
{
    if (verdict.status == tandrel::InfoStatus::NotApplicable)
        return;
    size_t at = verdict.key_offset;
    if (at < 4 || at > size || size - at < kKeyText)
        fail("key offset outside the file", at);
    if (std::memcmp(content + at - 4, "Key=", 4) != 0)
        fail("key not preceded by Key=", at);
    if (at - 4 != 0 && content[at - 5] != '\n')
        fail("Key= not at the start of a line", at);
    bool equal = true;
    for (size_t i = 0; i < kKeyText; ++i) {
        if (!hex_digit(content[at + i]))
            fail("stored key is not 32 hex digits", at);
        equal = equal && lower(content[at + i]) == lower(static_cast<uint8_t>(key[i]));
    }
    size_t end = at + kKeyText;
    bool line_ends = end == size || content[end] == '\n' ||
                     (content[end] == '\r' && (end + 1 == size || content[end + 1] == '\n'));
    if (!line_ends)
        fail("key line goes on after the key", at);
    if (!in_link_key_section(content, at - 4))
        fail("key outside a [LinkKey] section", at);
    if (equal != (verdict.status == tandrel::InfoStatus::AlreadyCurrent))
        fail(equal ? "equal key reported as differing" : "different key reported as current", at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto key = std::make_unique<char[]>(kKeyText + 1);
    if (size >= kKeyText) {
        std::memcpy(key.get(), data, kKeyText);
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
