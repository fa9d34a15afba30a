#include <string>

#include <gtest/gtest.h>

#include "store/info_check.h"

using namespace tandrel;

namespace {

const std::string kNew = "000102030405060708090A0B0C0D0E0F";
const std::string kOld = "F0E0D0C0B0A090807060504030201000";

InfoVerdict check(const std::string& content)
{
    return check_info({reinterpret_cast<const uint8_t*>(content.data()), content.size()},
                      std::span<const char, 32>(kNew.data(), 32));
}

std::string section(const std::string& key, const std::string& type = "Type=4\n")
{
    return "[LinkKey]\nKey=" + key + "\n" + type;
}

struct Case {
    const char* name;
    std::string content;
    InfoStatus want;
};

}  // namespace

TEST(InfoCheck, LineRules)
{
    const std::string nul_in_other_line = std::string("[General]\nName=a\0b\n", 19);
    const Case cases[] = {
        {"current", section(kNew), InfoStatus::AlreadyCurrent},
        {"current in lower case", section("000102030405060708090a0b0c0d0e0f"), InfoStatus::AlreadyCurrent},
        {"differs", section(kOld), InfoStatus::Differs},
        {"differs by one digit", section("000102030405060708090A0B0C0D0E0E"), InfoStatus::Differs},
        {"type before key, other lines around",
         "[General]\nName=x\n[LinkKey]\nType=4\nPINLength=0\nKey=" + kOld + "\n[DeviceID]\nVendor=1\n",
         InfoStatus::Differs},
        {"CRLF endings", "[LinkKey]\r\nKey=" + kOld + "\r\nType=4\r\n", InfoStatus::Differs},
        {"final line without LF", "[LinkKey]\nType=4\nKey=" + kOld, InfoStatus::Differs},
        {"NUL byte inside another line", nul_in_other_line + section(kOld), InfoStatus::Differs},
        {"NUL byte ends the type value", "[LinkKey]\nKey=" + kOld + std::string("\nType=4\0\n", 9),
         InfoStatus::NotApplicable},
        {"Key= and Type= outside the section are ignored",
         "Key=" + kNew + "\n[General]\nKey=zz\nType=9\n" + section(kOld), InfoStatus::Differs},
        {"Key= and Type= in a later section are ignored", section(kOld) + "[Other]\nKey=1\nType=0\n",
         InfoStatus::Differs},
        {"header with trailing space is another section", "[LinkKey] \nKey=" + kOld + "\nType=4\n",
         InfoStatus::NotApplicable},
        {"header with CR kept as part of the name", "[LinkKey]\r\r\nKey=" + kOld + "\nType=4\n",
         InfoStatus::NotApplicable},
        {"two sections", section(kOld) + section(kOld), InfoStatus::NotApplicable},
        {"two keys", "[LinkKey]\nKey=" + kOld + "\nKey=" + kOld + "\nType=4\n", InfoStatus::NotApplicable},
        {"two types", section(kOld) + "Type=4\n", InfoStatus::NotApplicable},
        {"no type", "[LinkKey]\nKey=" + kOld + "\n", InfoStatus::NotApplicable},
        {"no key", "[LinkKey]\nType=4\n", InfoStatus::NotApplicable},
        {"no section", "[General]\nKey=" + kOld + "\nType=4\n", InfoStatus::NotApplicable},
        {"type 04", section(kOld, "Type=04\n"), InfoStatus::NotApplicable},
        {"type 5", section(kOld, "Type=5\n"), InfoStatus::NotApplicable},
        {"type empty", section(kOld, "Type=\n"), InfoStatus::NotApplicable},
        {"key of 31 digits", section(kOld.substr(1)), InfoStatus::NotApplicable},
        {"key of 33 digits", section(kOld + "0"), InfoStatus::NotApplicable},
        {"key with a G", section("G" + kOld.substr(1)), InfoStatus::NotApplicable},
        {"key with a trailing space", section(kOld + " "), InfoStatus::NotApplicable},
        // Short lines in the section are skipped whatever they hold.
        {"short lines skipped", "[LinkKey]\nKey\nTyp\n=\nKey=" + kOld + "\nType=4\n", InfoStatus::Differs},
        {"a bad key ends the scan before a second section",
         "[LinkKey]\nKey=bad\n[LinkKey]\n", InfoStatus::NotApplicable},
        {"empty lines only", "\n\n\r\n", InfoStatus::NotApplicable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.content).status, c.want) << c.name;
}

// A file that cannot take the key says which rule rules it out, and the
// line where that shows (0 where a line is missing).
TEST(InfoCheck, NotApplicableSaysWhyAndWhere)
{
    struct Reason {
        const char* name;
        std::string content;
        InfoRule rule;
        size_t line;
    };
    const Reason cases[] = {
        {"no section", "[General]\nKey=" + kOld + "\nType=4\n", InfoRule::NoSection, 0},
        {"second section", "[General]\n" + section(kOld) + "[LinkKey]\n", InfoRule::SeveralSections, 5},
        {"no key", "[LinkKey]\nType=4\n", InfoRule::NoKeyLine, 0},
        {"second key", "[LinkKey]\nKey=" + kOld + "\n\nKey=" + kOld + "\nType=4\n", InfoRule::SeveralKeyLines, 4},
        {"key of 31 digits", "[General]\r\n" + section(kOld.substr(1)), InfoRule::MalformedKey, 3},
        {"no type", "[LinkKey]\nKey=" + kOld + "\n", InfoRule::NoTypeLine, 0},
        {"second type", section(kOld) + "Type=4\n", InfoRule::SeveralTypeLines, 4},
        {"type 5", section(kOld, "Type=5\n"), InfoRule::TypeNotFour, 3},
        // A line that rules the file out wins over counts not yet complete.
        {"bad key before a second section", "[LinkKey]\nKey=bad\n[LinkKey]\n", InfoRule::MalformedKey, 2},
    };
    for (const Reason& c : cases) {
        const InfoVerdict verdict = check(c.content);
        EXPECT_EQ(verdict.status, InfoStatus::NotApplicable) << c.name;
        EXPECT_EQ(verdict.rule, c.rule) << c.name;
        EXPECT_EQ(verdict.line, c.line) << c.name;
    }
}

TEST(InfoCheck, OffsetPointsAtTheStoredKey)
{
    const std::string contents[] = {
        section(kOld),
        "[General]\r\nName=pad\r\n[LinkKey]\r\nType=4\r\nKey=" + kOld,
    };
    for (const std::string& content : contents) {
        InfoVerdict verdict = check(content);
        ASSERT_EQ(verdict.status, InfoStatus::Differs);
        EXPECT_EQ(content.substr(verdict.key_offset, 32), kOld);
    }
}
