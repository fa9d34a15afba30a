// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <errno.h>
#include <string.h>
#include <sys/prctl.h>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/replace.h"
#include "store/sync.h"

namespace tandrel {
namespace {

constexpr char kCheckOption[] = "--check";

// With keys to install, a run that could install none of them reports it.
ExitStatus nothing_done(size_t keys)
{
    return keys > 0 ? ExitStatus::NothingApplied : ExitStatus::Done;
}

// An absent bond file is nothing to do; any other failure to load it is a
// failure.
ExitStatus status_of_unloaded(const BondLoad& load)
{
    return load.absent() ? ExitStatus::Done : ExitStatus::Failure;
}

ExitStatus status_of_check(size_t keys)
{
    return keys > 0 ? ExitStatus::Done : ExitStatus::NothingApplied;
}

// A store without a usable adapter (none or several listed, no directory for
// the one) is no failure: nothing could be applied.
ExitStatus status_of_sync(const SyncResult& sync, size_t keys)
{
    if (sync.walk.failed()) {
        const bool no_adapter_dir = sync.walk.step == StoreStep::AdapterDir && sync.walk.error == -ENOENT;
        return no_adapter_dir ? nothing_done(keys) : ExitStatus::Failure;
    }
    if (sync.adapter.failed())
        return sync.adapter.step == AdapterStep::AdapterCount ? nothing_done(keys) : ExitStatus::Failure;
    if (sync.tally.errors > 0)
        return ExitStatus::Failure;
    if (sync.tally.handled > 0)
        return ExitStatus::Done;
    return nothing_done(keys);
}

}  // namespace

Arguments read_arguments(int argc, const char* const argv[])
{
    if (argc != 3)
        return {false, nullptr, nullptr};
    if (strcmp(argv[1], kCheckOption) == 0)
        return {true, argv[2], nullptr};
    return {true, argv[1], argv[2]};
}

void forbid_core_dumps()
{
    // Setting the flag to 0 cannot fail; there is nothing to act on.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

ExitStatus run_job(const Arguments& arguments, UpdateWriter write, const RunListener* listener)
{
    KeyTable table;
    const BondLoad load = load_bond_file(arguments.bond_path, table);
    if (listener != nullptr)
        listener->loaded(arguments.bond_path, load, table);
    if (load.failure.failed())
        return status_of_unloaded(load);
    if (arguments.root == nullptr)
        return status_of_check(table.count());
    return status_of_sync(sync_store(arguments.root, table, write, listener != nullptr ? listener->sync : nullptr),
                          table.count());
}

ExitStatus run(int argc, const char* const argv[])
{
    const Arguments arguments = read_arguments(argc, argv);
    if (!arguments.usable)
        return ExitStatus::Usage;
    forbid_core_dumps();
    return run_job(arguments, replace_key);
}

}  // namespace tandrel
