// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "run/run.h"

#include <string.h>
#include <sys/prctl.h>

#include <cstddef>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/sync.h"

namespace tandrel {
namespace {

constexpr char kCheckOption[] = "--check";

// A layer's outcome as the exit status. A run that had keys to install and
// had nothing to do with any of them says that nothing was applied.
ExitStatus status_of(Outcome outcome, size_t keys)
{
    switch (outcome) {
    case Outcome::Done:
        return ExitStatus::Done;
    case Outcome::NothingToDo:
        break;
    case Outcome::Failed:
        return ExitStatus::Failure;
    }
    return keys > 0 ? ExitStatus::NothingApplied : ExitStatus::Done;
}

// Check mode: a file with keys to install passes; one with none would
// apply nothing.
ExitStatus status_of_keys_found(size_t keys)
{
    return keys > 0 ? ExitStatus::Done : ExitStatus::NothingApplied;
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

ExitStatus run_job(const Arguments& arguments, UpdateWriter write, const RunListener& listener)
{
    KeyTable table;
    const BondLoad load = load_bond_file(arguments.bond_path, table);
    listener.loaded(arguments.bond_path, load, table);
    if (load.outcome() != Outcome::Done)
        return status_of(load.outcome(), table.count());
    if (arguments.root == nullptr)
        return status_of_keys_found(table.count());
    return status_of(sync_store(arguments.root, table, write, listener), table.count());
}

}  // namespace tandrel
