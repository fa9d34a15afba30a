#include "driver/run.h"

#include <errno.h>
#include <string.h>
#include <sys/prctl.h>

#include <utility>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/device_pass.h"
#include "store/replace.h"
#include "store/store_root.h"

namespace tandrel {
namespace {

constexpr char kCheckOption[] = "--check";

// With keys to install, a run that could install none of them reports it.
ExitStatus nothing_done(size_t keys)
{
    return keys > 0 ? ExitStatus::NothingApplied : ExitStatus::Done;
}

ExitStatus sync_store(const char* root, const KeyTable& table)
{
    StoreDirs dirs;
    if (const StepError<StoreStep> walk = open_bluetooth_dir(root, dirs); walk.failed())
        return status_of_store_walk(walk, table.count());
    const AdapterReport adapter = query_adapter();
    if (adapter.failure.failed())
        return status_of_adapter_query(adapter.failure, table.count());
    if (const StepError<StoreStep> walk = open_adapter_dir(adapter.address, dirs); walk.failed())
        return status_of_store_walk(walk, table.count());
    return status_of_pass(run_device_pass(std::move(dirs), table, replace_key), table.count());
}

} // namespace

bool is_check_option(const char* argument)
{
    return strcmp(argument, kCheckOption) == 0;
}

void forbid_core_dumps()
{
    // Setting the flag to 0 cannot fail; there is nothing to act on.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

ExitStatus status_of_unloaded(const BondLoad& load)
{
    return load.absent() ? ExitStatus::Done : ExitStatus::Failure;
}

ExitStatus status_of_check(size_t keys)
{
    return keys > 0 ? ExitStatus::Done : ExitStatus::NothingApplied;
}

ExitStatus status_of_store_walk(const StepError<StoreStep>& failure, size_t keys)
{
    const bool no_adapter_dir = failure.step == StoreStep::AdapterDir && failure.error == -ENOENT;
    return no_adapter_dir ? nothing_done(keys) : ExitStatus::Failure;
}

ExitStatus status_of_adapter_query(const StepError<AdapterStep>& failure, size_t keys)
{
    return failure.step == AdapterStep::AdapterCount ? nothing_done(keys) : ExitStatus::Failure;
}

ExitStatus status_of_pass(const PassTally& counts, size_t keys)
{
    if (counts.errors > 0)
        return ExitStatus::Failure;
    if (counts.handled > 0)
        return ExitStatus::Done;
    return nothing_done(keys);
}

ExitStatus run(int argc, const char* const argv[])
{
    if (argc != 3)
        return ExitStatus::Usage;
    const bool check_mode = is_check_option(argv[1]);
    const char* bond_path = check_mode ? argv[2] : argv[1];

    forbid_core_dumps();
    // The table holds keys from here on; it wipes itself on every way out.
    KeyTable table;
    const BondLoad load = load_bond_file(bond_path, table);
    if (load.failure.failed())
        return status_of_unloaded(load);
    if (check_mode)
        return status_of_check(table.count());
    return sync_store(argv[2], table);
}

} // namespace tandrel
