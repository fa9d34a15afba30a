#pragma once

#include <cstddef>

#include "bondfile/bond_file.h"
#include "store/device_pass.h"
#include "store/store_root.h"

namespace tandrel {

// Exit statuses: the program's whole report.
enum class ExitStatus : int { Done = 0, Failure = 1, Usage = 2, NothingApplied = 3 };

// How each phase's result becomes the exit status. tandrel-explain predicts
// the status with these same rules.
bool is_check_option(const char* argument);
ExitStatus status_of_unloaded(const BondLoad& load);
ExitStatus status_of_check(size_t keys);
// A store without a usable adapter (none or several listed, no directory for
// the one) is no failure: nothing could be applied.
ExitStatus status_of_store_walk(const StepError<StoreStep>& failure, size_t keys);
ExitStatus status_of_adapter_query(const StepError<AdapterStep>& failure, size_t keys);
ExitStatus status_of_pass(const PassTally& counts, size_t keys);

// A crash while keys are in memory must not write them into a core file,
// and no process of the same user may read our memory: both programs call
// this once, before they read the first key.
void forbid_core_dumps();

ExitStatus run(int argc, const char* const argv[]);

} // namespace tandrel
