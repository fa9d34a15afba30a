#pragma once

// The words tandrel-explain uses for the core's reasons. Only this program
// turns reasons into text; the core only names them.

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "driver/run.h"
#include "store/device_pass.h"
#include "store/info_check.h"
#include "store/replace.h"

namespace tandrel::explain {

const char* eligibility_words(Eligibility eligibility);
const char* info_rule_words(InfoRule rule);
const char* status_words(ExitStatus status);
// A step of the write side, as "what was being done".
const char* write_step_words(WriteStep step);
// An errno as an administrator reads it; a symbolic link refused by a
// no-follow open is named as such.
const char* error_words(int error);

} // namespace tandrel::explain
