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

class Scanner {
public:
    // False when the file can be ruled out at this line.
    bool take(Line line, size_t offset)
    {
        if (line.start[0] == '[') {
            in_section_ = line.length == kSectionLength && starts_with(line, kSection, kSectionLength);
            if (in_section_)
                ++sections_;
            return true;
        }
        if (!in_section_ || line.length <= 3)
            return true;
        if (starts_with(line, kKeyName, kKeyNameLength))
            return take_key(line, offset);
        if (starts_with(line, kTypeName, kTypeNameLength))
            return take_type(line);
        return true;
    }

    bool is_complete() const { return sections_ == 1 && keys_ == 1 && types_ == 1; }
    size_t key_offset() const { return key_offset_; }

private:
    bool take_key(Line line, size_t offset)
    {
        if (line.length != kKeyNameLength + kLinkKeyTextLength ||
            !all_hex_digits(line.start + kKeyNameLength, kLinkKeyTextLength))
            return false;
        ++keys_;
        key_offset_ = offset + kKeyNameLength;
        return true;
    }

    bool take_type(Line line)
    {
        if (line.length != kTypeNameLength + 1 || line.start[kTypeNameLength] != kLinkKeyType)
            return false;
        ++types_;
        return true;
    }

    bool in_section_ = false;
    unsigned sections_ = 0;
    unsigned keys_ = 0;
    unsigned types_ = 0;
    size_t key_offset_ = 0;
};

} // namespace

InfoVerdict check_info(std::span<const uint8_t> bytes,
                       std::span<const char, kLinkKeyTextLength> link_key)
{
    const uint8_t* content = bytes.data();
    const size_t size = bytes.size();
    Scanner scanner;
    for (size_t start = 0; start < size;) {
        const auto* newline = static_cast<const uint8_t*>(memchr(content + start, '\n', size - start));
        size_t end = newline ? static_cast<size_t>(newline - content) : size;
        Line line{content + start, end - start};
        if (line.length > 0 && line.start[line.length - 1] == '\r')
            --line.length;
        if (line.length > 0 && !scanner.take(line, start))
            return {InfoStatus::NotApplicable, 0};
        start = end + 1;
    }
    if (!scanner.is_complete())
        return {InfoStatus::NotApplicable, 0};
    size_t offset = scanner.key_offset();
    if (strncasecmp(reinterpret_cast<const char*>(content + offset), link_key.data(), link_key.size()) == 0)
        return {InfoStatus::AlreadyCurrent, offset};
    return {InfoStatus::Differs, offset};
}

} // namespace tandrel
