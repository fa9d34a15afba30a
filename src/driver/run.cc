#include "driver/run.h"

#include <string.h>

#include <utility>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "store/device_pass.h"
#include "store/store_root.h"

namespace tandrel {
namespace {

constexpr char kCheckOption[] = "--check";

// With keys to install, a run that could install none of them reports it.
ExitStatus nothing_done(const KeyTable& table)
{
    return table.count() > 0 ? ExitStatus::NothingApplied : ExitStatus::Done;
}

ExitStatus sync_store(const char* root, const KeyTable& table)
{
    StoreDirs dirs;
    switch (open_store(root, dirs).result) {
    case StoreOpen::Failure:
        return ExitStatus::Failure;
    case StoreOpen::NoUsableAdapter:
        return nothing_done(table);
    case StoreOpen::Ready:
        break;
    }
    PassTally counts = run_device_pass(std::move(dirs), table);
    if (counts.errors > 0)
        return ExitStatus::Failure;
    if (counts.handled > 0)
        return ExitStatus::Done;
    return nothing_done(table);
}

} // namespace

ExitStatus run(int argc, const char* const argv[])
{
    if (argc != 3)
        return ExitStatus::Usage;
    const bool check_mode = strcmp(argv[1], kCheckOption) == 0;
    const char* bond_path = check_mode ? argv[2] : argv[1];

    // The table holds keys from here on; it wipes itself on every way out.
    KeyTable table;
    switch (load_bond_file(bond_path, table).result) {
    case LoadResult::Absent:
        return ExitStatus::Done;
    case LoadResult::Failure:
        return ExitStatus::Failure;
    case LoadResult::Accepted:
        break;
    }
    if (check_mode)
        return table.count() > 0 ? ExitStatus::Done : ExitStatus::NothingApplied;
    return sync_store(argv[2], table);
}

} // namespace tandrel
