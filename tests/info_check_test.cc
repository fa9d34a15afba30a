// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include <string>

#include <gtest/gtest.h>

#include "store/info_check.h"

using namespace tandrel;

namespace {

// Must stay 32 characters long, because check() makes a span of fixed extent 32 from it. It also
// needs letters among its digits, or the lower-case row below would equal the upper-case one and
// prove nothing about case.
const std::string kNew = "000102030405060708090A0B0C0D0E0F";
// Has to differ from kNew, or the rows that want Differs would come out as AlreadyCurrent. Its
// length of 32 also matters: rows cut or add one character to get keys of 31 and 33 digits.
const std::string kOld = "F0E0D0C0B0A090807060504030201000";

// Runs check_info on the text with kNew as the key to be stored. The bytes are lent, not copied,
// so the content must live until the call returns.
InfoVerdict check(const std::string& content)
{
    // The size is passed explicitly, so a NUL byte inside the content reaches the checker instead
    // of ending the text early.
    return check_info({reinterpret_cast<const uint8_t*>(content.data()), content.size()},
                      std::span<const char, 32>(kNew.data(), 32));
}

// Builds a [LinkKey] section around a key of any shape, valid or not. The type argument is a whole
// line and must bring its own line feed, or text appended after the section would run into it.
std::string section(const std::string& key, const std::string& type = "Type=4\n")
{
    return "[LinkKey]\nKey=" + key + "\n" + type;
}

// What a verdict says of the key, as one value for the table below.
enum class Fit { NotApplicable, AlreadyCurrent, Differs };

// Folds the verdict into one value, so that a table row needs a single expectation.
Fit fit_of(const InfoVerdict& verdict)
{
    // Asked first because holds_key counts only for a file that can take the key; a refused file
    // is NotApplicable whatever that field says.
    if (!verdict.takes_key())
        return Fit::NotApplicable;
    return verdict.holds_key ? Fit::AlreadyCurrent : Fit::Differs;
}

struct Case {
    const char* name;
    std::string content;
    Fit want;
};

}  // namespace

// Lines are read as the daemon's key-file parser (GLib's) reads them; a
// file is taken only where the parser would load it and read exactly the
// key line we rewrite.
TEST(InfoCheck, LineRules)
{
    // The length is given because the constructor would otherwise stop at the NUL: 10 characters
    // for the header line, then 6 for "Name=a", the NUL, "b" and the line feed make 19.
    const std::string nul_in_other_line = std::string("[General]\nName=a\0b\n", 19);
    // The row that differs by one digit changes only the last, F to E, so a comparison that
    // stopped short of the end would fail it.
    const Case cases[] = {
        {"current", section(kNew), Fit::AlreadyCurrent},
        {"current in lower case", section("000102030405060708090a0b0c0d0e0f"), Fit::AlreadyCurrent},
        {"differs", section(kOld), Fit::Differs},
        {"differs by one digit", section("000102030405060708090A0B0C0D0E0E"), Fit::Differs},
        {"type before key, other lines around",
         "[General]\nName=x\n[LinkKey]\nType=4\nPINLength=0\nKey=" + kOld + "\n[DeviceID]\nVendor=1\n",
         Fit::Differs},
        {"CRLF endings", "[LinkKey]\r\nKey=" + kOld + "\r\nType=4\r\n", Fit::Differs},
        {"final line without LF", "[LinkKey]\nType=4\nKey=" + kOld, Fit::Differs},
        // The parser keeps a carriage return that no line feed follows.
        {"final line ending in CR alone", "[LinkKey]\nType=4\nKey=" + kOld + "\r", Fit::NotApplicable},
        {"Key= and Type= in another section are ignored", "[General]\nKey=zz\nType=9\n" + section(kOld),
         Fit::Differs},
        {"Key= and Type= in a later section are ignored", section(kOld) + "[Other]\nKey=1\nType=0\n",
         Fit::Differs},
        {"comments, indented or not, and blank lines",
         "# top\n \t\n[General]\n\t# Key=" + kNew + "\n\f\n" + section(kOld) + "  #Type=5\n", Fit::Differs},
        {"keys that only start like Key or Type, a locale key",
         "[LinkKey]\nKeyLength=16\nKey[de_DE.UTF-8@euro]=0\nTypeName=x\n" + section(kOld).substr(10),
         Fit::Differs},
        // The vertical tab is no blank to the parser: "\vKey" is another key.
        {"vertical tab before Key", "[LinkKey]\n\vKey=" + kNew + "\nKey=" + kOld + "\nType=4\n",
         Fit::Differs},
        {"group names with other bytes", "[Ger\xC3\xA4t 1]\n[a b]\n" + section(kOld), Fit::Differs},
        {"encoding UTF-8 in the first group", "[General]\nEncoding=utf-8\n" + section(kOld), Fit::Differs},
        // Refused by the parser: the daemon would load no key at all.
        {"a pair before any group", "Name=x\n" + section(kOld), Fit::NotApplicable},
        {"a line that is no pair", section(kOld) + "garbage\n", Fit::NotApplicable},
        {"a name alone", section(kOld) + "Key\n", Fit::NotApplicable},
        {"an empty name", section(kOld) + "=x\n", Fit::NotApplicable},
        {"an empty group name", "[]\n" + section(kOld), Fit::NotApplicable},
        {"a bracket after the group", "[A]b]\n" + section(kOld), Fit::NotApplicable},
        {"a control character in a group name", "[A\x01]\n" + section(kOld), Fit::NotApplicable},
        {"a vertical tab after the group", "[LinkKey]\v\nKey=" + kOld + "\nType=4\n", Fit::NotApplicable},
        {"header with CR kept as part of the line", "[LinkKey]\r\r\nKey=" + kOld + "\nType=4\n",
         Fit::NotApplicable},
        {"a bracket in a key name", section(kOld) + "a]b=1\n", Fit::NotApplicable},
        {"a bad locale", section(kOld) + "Name[d e]=1\n", Fit::NotApplicable},
        {"another encoding", "[General]\nEncoding=latin1\n" + section(kOld), Fit::NotApplicable},
        {"another encoding where the first group comes again",
         "[General]\n" + section(kOld) + "[General]\nEncoding=latin1\n", Fit::NotApplicable},
        // Read by the parser as a second Key, Type or [LinkKey] (merged).
        {"a second key indented", section(kOld) + " Key=" + kNew + "\n", Fit::NotApplicable},
        {"a second key with a blank before =", section(kOld) + "Key =" + kNew + "\n", Fit::NotApplicable},
        {"a second key with a blank after =", section(kOld) + "Key= " + kNew + "\n", Fit::NotApplicable},
        {"a second type indented", section(kOld) + "\tType=3\n", Fit::NotApplicable},
        {"a second section with a blank after it", section(kOld) + "[LinkKey] \nPINLength=0\n",
         Fit::NotApplicable},
        {"a second section indented", section(kOld) + " [LinkKey]\n", Fit::NotApplicable},
        {"two sections", section(kOld) + section(kOld), Fit::NotApplicable},
        {"two keys", "[LinkKey]\nKey=" + kOld + "\nKey=" + kOld + "\nType=4\n", Fit::NotApplicable},
        {"two types", section(kOld) + "Type=4\n", Fit::NotApplicable},
        // Loaded and read alike by the parser, but never written so by the
        // daemon: left alone.
        {"the only key indented", "[LinkKey]\n Key=" + kOld + "\nType=4\n", Fit::NotApplicable},
        {"the only type with a blank before =", "[LinkKey]\nKey=" + kOld + "\nType =4\n",
         Fit::NotApplicable},
        {"header with trailing space", "[LinkKey] \nKey=" + kOld + "\nType=4\n", Fit::NotApplicable},
        {"NUL byte inside another line", nul_in_other_line + section(kOld), Fit::NotApplicable},
        {"NUL byte ends the type value", "[LinkKey]\nKey=" + kOld + std::string("\nType=4\0\n", 9),
         Fit::NotApplicable},
        {"a locale beyond ASCII", section(kOld) + "Name[\xC3\xA9]=1\n", Fit::NotApplicable},
        // The old rules.
        {"no type", "[LinkKey]\nKey=" + kOld + "\n", Fit::NotApplicable},
        {"no key", "[LinkKey]\nType=4\n", Fit::NotApplicable},
        {"no section", "[General]\nKey=" + kOld + "\nType=4\n", Fit::NotApplicable},
        {"type 04", section(kOld, "Type=04\n"), Fit::NotApplicable},
        {"type 5", section(kOld, "Type=5\n"), Fit::NotApplicable},
        {"type empty", section(kOld, "Type=\n"), Fit::NotApplicable},
        {"key of 31 digits", section(kOld.substr(1)), Fit::NotApplicable},
        {"key of 33 digits", section(kOld + "0"), Fit::NotApplicable},
        {"key with a G", section("G" + kOld.substr(1)), Fit::NotApplicable},
        {"key with a trailing space", section(kOld + " "), Fit::NotApplicable},
        {"empty lines only", "\n\n\r\n", Fit::NotApplicable},
    };
    // Expectations that do not abort let one run report every failing row by name.
    for (const Case& c : cases)
        EXPECT_EQ(fit_of(check(c.content)), c.want) << c.name;
}

// A file that cannot take the key says which rule rules it out, and the
// line where that shows (0 where a line is missing): the first such line.
TEST(InfoCheck, NotApplicableSaysWhyAndWhere)
{
    struct Reason {
        const char* name;
        std::string content;
        InfoRule rule;
        // Counted from 1, with blank lines and comments included. In "second key" the header, the
        // first key and an empty line come before the repeated key, which gives 4.
        size_t line;
    };
    const Reason cases[] = {
        {"no section", "[General]\nKey=" + kOld + "\nType=4\n", InfoRule::NoSection, 0},
        {"second section", "[General]\n" + section(kOld) + "[LinkKey]\n", InfoRule::SeveralSections, 5},
        {"no key", "[LinkKey]\nType=4\n", InfoRule::NoKeyLine, 0},
        {"second key", "[LinkKey]\nKey=" + kOld + "\n\nKey=" + kOld + "\nType=4\n", InfoRule::SeveralKeyLines, 4},
        {"second key indented", section(kOld) + " Key=" + kNew + "\n", InfoRule::SeveralKeyLines, 4},
        {"key of 31 digits", "[General]\r\n" + section(kOld.substr(1)), InfoRule::MalformedKey, 3},
        {"no type", "[LinkKey]\nKey=" + kOld + "\n", InfoRule::NoTypeLine, 0},
        {"second type", section(kOld) + "Type=4\n", InfoRule::SeveralTypeLines, 4},
        {"type 5", section(kOld, "Type=5\n"), InfoRule::TypeNotFour, 3},
        {"garbage", "[General]\nName=x\n\ngarbage\n" + section(kOld), InfoRule::Unloadable, 4},
        {"pair before any group", "# c\nKey=" + kOld + "\n" + section(kOld), InfoRule::Unloadable, 2},
        {"only key indented", "[LinkKey]\n\tKey=" + kOld + "\nType=4\n", InfoRule::NotAsWritten, 2},
        {"NUL byte", std::string("[General]\n\0\n", 12) + section(kOld), InfoRule::NotAsWritten, 2},
        // The first line that rules the file out is named.
        {"bad key before a second section", "[LinkKey]\nKey=bad\n[LinkKey]\n", InfoRule::MalformedKey, 2},
        {"second section before a bad key", section(kOld) + "[LinkKey]\nKey=bad\n", InfoRule::SeveralSections, 4},
    };
    for (const Reason& c : cases) {
        const InfoVerdict verdict = check(c.content);
        // Checked besides the rule, so that a verdict naming the right rule while still accepting
        // the file fails.
        EXPECT_EQ(fit_of(verdict), Fit::NotApplicable) << c.name;
        EXPECT_EQ(verdict.rule, c.rule) << c.name;
        EXPECT_EQ(verdict.line, c.line) << c.name;
    }
}

TEST(InfoCheck, OffsetPointsAtTheStoredKey)
{
    // The first key starts at byte 14, after 10 for the header line and 4 for "Key=". In the
    // second the carriage returns count too: 11 + 10 + 11 + 8 + 4 puts it at 44, and the key runs
    // to the very end of the text.
    const std::string contents[] = {
        section(kOld),
        "[General]\r\nName=pad\r\n[LinkKey]\r\nType=4\r\nKey=" + kOld,
    };
    for (const std::string& content : contents) {
        InfoVerdict verdict = check(content);
        // Stops the test here on a mismatch, since the offset is of use only when a key was found,
        // and substr throws if it lies beyond the text.
        ASSERT_EQ(fit_of(verdict), Fit::Differs);
        EXPECT_EQ(content.substr(verdict.key_offset, 32), kOld);
    }
}
