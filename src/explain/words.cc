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
        return "the daemon reads it as a second [LinkKey] and merges the two";
    case InfoRule::NoKeyLine:
        return "no Key= line in [LinkKey]";
    case InfoRule::SeveralKeyLines:
        return "the daemon reads it as a second Key";
    case InfoRule::MalformedKey:
        return "a Key= line that is not 32 hexadecimal digits";
    case InfoRule::NoTypeLine:
        return "no Type= line in [LinkKey]";
    case InfoRule::SeveralTypeLines:
        return "the daemon reads it as a second Type";
    case InfoRule::TypeNotFour:
        return "Type= is not 4";
    case InfoRule::Unloadable:
        return "the daemon cannot load this file";
    case InfoRule::NotAsWritten:
        return "the daemon never writes such a line; tandrel leaves the file alone";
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

const char* write_step_words(WriteStep step)
{
    switch (step) {
    case WriteStep::None:
        return "?";
    case WriteStep::BackupStatus:
        return "reading the status of its backup";
    case WriteStep::BackupNotRegular:
        return "its backup is not a regular file";
    case WriteStep::BackupGrantsOthers:
        return "its backup grants permissions to group or others";
    case WriteStep::DirFixed:
        return "its directory is immutable or append-only (lsattr shows i or a)";
    case WriteStep::InfoFixed:
        return "info is immutable or append-only (lsattr shows i or a)";
    case WriteStep::BackupCreate:
        return "creating its backup's temporary file";
    case WriteStep::BackupWrite:
        return "writing its backup";
    case WriteStep::BackupSync:
        return "syncing its backup";
    case WriteStep::BackupClose:
        return "closing its backup";
    case WriteStep::BackupName:
        return "naming its backup";
    case WriteStep::BackupDirSync:
        return "syncing its directory after the backup";
    case WriteStep::InfoCreate:
        return "creating the new info's temporary file";
    case WriteStep::InfoOwner:
        return "giving the new info its owner and group";
    case WriteStep::InfoMode:
        return "giving the new info its mode";
    case WriteStep::InfoWrite:
        return "writing the new info";
    case WriteStep::InfoSync:
        return "syncing the new info";
    case WriteStep::InfoClose:
        return "closing the new info";
    case WriteStep::InfoRename:
        return "renaming the new info over info";
    case WriteStep::InfoDirSync:
        return "syncing its directory after the rename";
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
