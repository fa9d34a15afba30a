// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// What tandrel-explain shows of an info line: enough to find the line, never
// enough of a key to matter, however the key is written.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "explain/excerpt.h"

namespace {

using tandrel::explain::kExcerptSize;
using tandrel::explain::line_excerpt;

std::string excerpt(const std::string& content, size_t line)
{
    char out[kExcerptSize];
    std::memset(out, 'X', sizeof out);
    line_excerpt({reinterpret_cast<const uint8_t*>(content.data()), content.size()}, line, out);
    return out;
}

size_t hex_digits(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += std::isxdigit(c) != 0;
    return n;
}

TEST(Excerpt, ShowsTheLineButNoKey)
{
    struct Case {
        const char* name;
        std::string content;
        size_t line;
        std::string want;
    } const cases[] = {
        {"a name=value line, up to its =", "[LinkKey]\nKey=9F3C2A11223344556677889900AABBCC\n", 2, "Key=\u2026"},
        {"a section header", "[General]\nName=x\n[LinkKey] \n", 3, "[LinkKey] "},
        {"a CR before the LF is not shown", "[LinkKey]\r\nName=x\r\n", 1, "[LinkKey]"},
        {"the last line, without LF", "a=1\nTrusted", 2, "Trusted"},
        {"a line past the end is empty", "a=1\n", 5, ""},
        {"at most 24 bytes", "#ghijklmnopqrstuvwxyz_-+0123456789\n", 1, "#ghijklmnopqrstuvwxyz_-+\u2026"},
        // Six hex digits in all, not six in a row: a key with separators, or
        // in short runs, stops at the sixth digit.
        {"a key with separators", "9F:3C:2A:11:22:33:44:55:66\n", 1, "9F:3C:2A:\u2026"},
        {"short runs of digits", "x9x9x9x9x9x9x9x9\n", 1, "x9x9x9x9x9x9x\u2026"},
        {"a bare key", "9F3C2A11223344556677889900AABBCC\n", 1, "9F3C2A\u2026"},
        // An unprintable byte is shown by its code, whose digits count too.
        {"unprintable bytes", std::string("k\x01\x02\x03y=1\n", 7), 1, "k\\x01\\x02\\x03y=\u2026"},
        {"unprintable bytes beyond six digits", std::string("\x01\x02\x03\x04z\n", 6), 1, "\\x01\\x02\\x03\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = excerpt(c.content, c.line);
        EXPECT_EQ(shown, c.want);
        EXPECT_LE(hex_digits(shown), 6u);
    }
}

}  // namespace
