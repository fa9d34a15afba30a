#include "explain/words.h"

#include <errno.h>
#include <string.h>

namespace tandrel::explain {

const char* eligibility_words(Eligibility eligibility)
{
    switch (eligibility) {
    case Eligibility::Eligible:
        return "eligible";
    case Eligibility::NotBonded:
        return "not eligible: not marked bonded";
    case Eligibility::OtherVendor:
        return "not eligible: vendor not accepted";
    case Eligibility::OtherProduct:
        return "not eligible: product not accepted";
    case Eligibility::OtherMarker:
        return "not eligible: marker byte is not 2";
    case Eligibility::AddressTailNotZero:
        return "not eligible: the two bytes after the address are not zero";
    case Eligibility::ZeroAddress:
        return "not eligible: zero address";
    case Eligibility::ZeroKey:
        return "not eligible: zero key";
    }
    return "?";
}

const char* info_rule_words(InfoRule rule)
{
    switch (rule) {
    case InfoRule::None:
        return "no rule broken";
    case InfoRule::NoSection:
        return "no [LinkKey] section";
    case InfoRule::SeveralSections:
        return "more than one [LinkKey] section";
    case InfoRule::NoKeyLine:
        return "no Key= line in [LinkKey]";
    case InfoRule::SeveralKeyLines:
        return "more than one Key= line in [LinkKey]";
    case InfoRule::MalformedKey:
        return "a Key= line that is not 32 hexadecimal digits";
    case InfoRule::NoTypeLine:
        return "no Type= line in [LinkKey]";
    case InfoRule::SeveralTypeLines:
        return "more than one Type= line in [LinkKey]";
    case InfoRule::TypeNotFour:
        return "Type= is not 4";
    }
    return "?";
}

const char* status_words(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Done:
        return "done, or nothing to do";
    case ExitStatus::Failure:
        return "failure";
    case ExitStatus::Usage:
        return "wrong arguments";
    case ExitStatus::NothingApplied:
        return "nothing applied";
    }
    return "?";
}

const char* error_words(int error)
{
    if (error == ELOOP)
        return "a symbolic link (not followed)";
    return strerror(error);
}

} // namespace tandrel::explain
