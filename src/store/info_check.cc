#include "store/info_check.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include "bondfile/key_table.h"

namespace tandrel {
namespace {

constexpr char kSection[] = "[LinkKey]";
constexpr size_t kSectionLength = sizeof kSection - 1;
constexpr char kKeyName[] = "Key=";
constexpr size_t kKeyNameLength = sizeof kKeyName - 1;
constexpr char kTypeName[] = "Type=";
constexpr size_t kTypeNameLength = sizeof kTypeName - 1;
constexpr char kLinkKeyType = '4';

struct Line {
    const uint8_t* start;
    size_t length;
};

bool starts_with(Line line, const char* name, size_t length)
{
    return line.length >= length && memcmp(line.start, name, length) == 0;
}

bool all_hex_digits(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!isxdigit(p[i]))
            return false;
    return true;
}

// Reads a file line by line; once a line rules the file out it keeps the
// rule and the line.
class Scanner {
public:
    // False when the file can be ruled out at this line.
    bool take(Line line, size_t offset, size_t number)
    {
        if (line.start[0] == '[') {
            in_section_ = line.length == kSectionLength && starts_with(line, kSection, kSectionLength);
            if (in_section_)
                count(sections_, second_section_, number);
            return true;
        }
        if (!in_section_ || line.length <= 3)
            return true;
        if (starts_with(line, kKeyName, kKeyNameLength))
            return take_key(line, offset, number);
        if (starts_with(line, kTypeName, kTypeNameLength))
            return take_type(line, number);
        return true;
    }

    // The first rule the whole file breaks, in the order they are judged.
    InfoRule rule() const
    {
        if (ruled_out_ != InfoRule::None)
            return ruled_out_;
        if (sections_ != 1)
            return sections_ == 0 ? InfoRule::NoSection : InfoRule::SeveralSections;
        if (keys_ != 1)
            return keys_ == 0 ? InfoRule::NoKeyLine : InfoRule::SeveralKeyLines;
        if (types_ != 1)
            return types_ == 0 ? InfoRule::NoTypeLine : InfoRule::SeveralTypeLines;
        return InfoRule::None;
    }

    size_t rule_line() const
    {
        switch (rule()) {
        case InfoRule::MalformedKey:
        case InfoRule::TypeNotFour:
            return ruled_out_line_;
        case InfoRule::SeveralSections:
            return second_section_;
        case InfoRule::SeveralKeyLines:
            return second_key_;
        case InfoRule::SeveralTypeLines:
            return second_type_;
        default:
            return 0;
        }
    }

    size_t key_offset() const { return key_offset_; }

private:
    static void count(unsigned& seen, size_t& second, size_t number)
    {
        if (++seen == 2)
            second = number;
    }

    bool rule_out(InfoRule rule, size_t number)
    {
        ruled_out_ = rule;
        ruled_out_line_ = number;
        return false;
    }

    bool take_key(Line line, size_t offset, size_t number)
    {
        if (line.length != kKeyNameLength + kLinkKeyTextLength ||
            !all_hex_digits(line.start + kKeyNameLength, kLinkKeyTextLength))
            return rule_out(InfoRule::MalformedKey, number);
        count(keys_, second_key_, number);
        key_offset_ = offset + kKeyNameLength;
        return true;
    }

    bool take_type(Line line, size_t number)
    {
        if (line.length != kTypeNameLength + 1 || line.start[kTypeNameLength] != kLinkKeyType)
            return rule_out(InfoRule::TypeNotFour, number);
        count(types_, second_type_, number);
        return true;
    }

    bool in_section_ = false;
    unsigned sections_ = 0, keys_ = 0, types_ = 0;
    size_t second_section_ = 0, second_key_ = 0, second_type_ = 0;
    InfoRule ruled_out_ = InfoRule::None;
    size_t ruled_out_line_ = 0;
    size_t key_offset_ = 0;
};

InfoVerdict not_applicable(const Scanner& scanner)
{
    return {InfoStatus::NotApplicable, 0, scanner.rule(), scanner.rule_line()};
}

} // namespace

InfoVerdict check_info(std::span<const uint8_t> bytes,
                       std::span<const char, kLinkKeyTextLength> link_key)
{
    const uint8_t* content = bytes.data();
    const size_t size = bytes.size();
    Scanner scanner;
    size_t number = 0;
    for (size_t start = 0; start < size;) {
        const auto* newline = static_cast<const uint8_t*>(memchr(content + start, '\n', size - start));
        size_t end = newline ? static_cast<size_t>(newline - content) : size;
        Line line{content + start, end - start};
        ++number;
        if (line.length > 0 && line.start[line.length - 1] == '\r')
            --line.length;
        if (line.length > 0 && !scanner.take(line, start, number))
            return not_applicable(scanner);
        start = end + 1;
    }
    if (scanner.rule() != InfoRule::None)
        return not_applicable(scanner);
    size_t offset = scanner.key_offset();
    if (strncasecmp(reinterpret_cast<const char*>(content + offset), link_key.data(), link_key.size()) == 0)
        return {InfoStatus::AlreadyCurrent, offset, InfoRule::None, 0};
    return {InfoStatus::Differs, offset, InfoRule::None, 0};
}

} // namespace tandrel
