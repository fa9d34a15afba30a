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
using tandrel::explain::kShownNameBytes;
using tandrel::explain::kShownNameSize;
using tandrel::explain::line_excerpt;
using tandrel::explain::show_name;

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
        // A backslash is shown escaped too, so that one shown always starts an escape.
        {"a backslash", "a\\b=1\n", 1, "a\\x5Cb=\u2026"},
        // In [LinkKey], and on a line named Key anywhere, the name and its
        // separator, however written, and no byte of the value.
        {"a Key line with a colon", "[LinkKey]\nKey:9F3C2A11223344556677889900AABBCC\n", 2, "Key:\u2026"},
        {"a Key line with blanks", "[LinkKey]\n Key :9F3C2A11\n", 2, " Key :\u2026"},
        {"a Key line with a blank only", "[LinkKey]\nKey 9F3C2A11\n", 2, "Key \u2026"},
        {"a Key line with a tab", "[LinkKey]\nKey\t9F3C2A11\n", 2, "Key\\x09\u2026"},
        {"a Key run into its value", "[LinkKey]\nKey9F3C2A11\n", 2, "\u2026"},
        {"a Key line in another group", "[LongTermKey]\nKey:9F3C2A11\n", 2, "Key:\u2026"},
        {"a Key line before any group", "Key 9F3C2A11\n", 1, "Key \u2026"},
        {"any name in [LinkKey]", "[LinkKey]\nPINLength:4\n", 2, "PINLength:\u2026"},
        {"a bare key in [LinkKey]", "[LinkKey]\n9F3C2A11223344556677889900AABBCC\n", 2, "\u2026"},
        // Letters that could be the key's own digits are no name to show.
        {"a bare key of letters in [LinkKey]", "[LinkKey]\nDEADBEEFDEADBEEF\n", 2, "\u2026"},
        {"a key with separators from a letter in [LinkKey]", "[LinkKey]\nAB:CD:EF:01:23\n", 2, "\u2026"},
        {"a Key run into a key from a letter", "[General]\nKeyABCDEF0123456789\n", 2, "\u2026"},
        {"another name that starts with Key", "[General]\nKeyLength=16\n", 2, "KeyLength=\u2026"},
        {"a line of letters only in [LinkKey]", "[LinkKey]\ngarbage\n", 2, "garbage"},
        {"a key after an unprintable byte in [LinkKey]", "[LinkKey]\n\x01" "9F3C\n", 2, "\\x01\u2026"},
        {"a header in [LinkKey]", "[LinkKey]\nKey=1\n[LinkKey]\t\n", 3, "[LinkKey]\\x09"},
        {"a header with more after it", "[LinkKey]9F3C2A11\n", 1, "[LinkKey]\u2026"},
        {"a broken [LinkKey] header still counts", "[LinkKey\nx:9F3C2A\n", 2, "x:\u2026"},
        {"the group after [LinkKey]", "[LinkKey]\nType=4\n[Tail]\nx:9F3C2A11\n", 4, "x:9F3C2A\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = excerpt(c.content, c.line);
        EXPECT_EQ(shown, c.want);
        EXPECT_LE(hex_digits(shown), 6u);
    }
}

// Paths and names are shown with the same escapes: no byte outside
// 0x20-0x7E reaches the terminal, and a backslash shown starts an escape.
TEST(Excerpt, PathsAndNamesShowNoControlByte)
{
    struct Case {
        const char* name;
        std::string path;
        std::string want;
    } const cases[] = {
        {"a plain path", "/media/shared/bond.rec", "/media/shared/bond.rec"},
        {"ESC and BEL", "/tmp/a\x1b]0;owned\x07" "b/bond.rec", "/tmp/a\\x1B]0;owned\\x07b/bond.rec"},
        {"a terminal colour", "\x1b[31mred", "\\x1B[31mred"},
        {"newline, CR, DEL", "a\nb\rc\x7f", "a\\x0Ab\\x0Dc\\x7F"},
        {"a backslash", "a\\x1B", "a\\x5Cx1B"},
        {"UTF-8", "caf\xc3\xa9", "caf\\xC3\\xA9"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[kShownNameSize];
        show_name(c.path.c_str(), out);
        EXPECT_EQ(std::string(out), c.want);
    }

    // Every byte there is, and a name longer than any path: cut, with "…".
    std::string every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    std::string longest;
    while (longest.size() <= kShownNameBytes)
        longest += every;
    char out[kShownNameSize];
    show_name(longest.c_str(), out);
    const std::string shown(out);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    for (unsigned char c : shown.substr(0, shown.size() - 3))
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << static_cast<int>(c);
    for (size_t at = shown.find('\\'); at != std::string::npos; at = shown.find('\\', at + 1)) {
        ASSERT_LT(at + 3, shown.size());
        EXPECT_EQ(shown[at + 1], 'x');
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(shown[at + 2])) &&
                    std::isxdigit(static_cast<unsigned char>(shown[at + 3])));
    }
    EXPECT_NE(shown.find("\\x5C"), std::string::npos);
}

}  // namespace
