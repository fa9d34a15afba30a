// tandrel-explain: says what tandrel would do with the same arguments and
// why, one finding per line, and exits with the status tandrel would. It
// runs tandrel's own checks and device pass on the same files, opened the
// same way, with the writer that only predicts, and writes nothing
// anywhere: no file is created, renamed, removed or changed. It never
// prints key material, only addresses. Its words are in words.cc.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <utility>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "driver/run.h"
#include "explain/words.h"
#include "store/device_pass.h"
#include "store/replace.h"
#include "store/store_root.h"

namespace tandrel::explain {
namespace {

// Its own status when its report could not be written (a full disk, an I/O
// error): a status tandrel never has, so that no one takes a lost report for
// a prediction.
constexpr int kReportLost = 4;

constexpr char kUsage[] = "usage: tandrel-explain --check <bond file>\n"
                          "       tandrel-explain <bond file> <store root>\n";

// The same device pass as tandrel's, with the writer that only predicts.
ExitStatus explain_store(const char* root, const KeyTable& table)
{
    StoreDirs dirs;
    const StepError<StoreStep> walk = open_bluetooth_dir(root, dirs);
    say_walk(root, walk);
    if (walk.failed())
        return status_of_store_walk(walk, table.count());
    const AdapterReport adapter = query_adapter();
    say_adapter(adapter);
    if (adapter.failure.failed())
        return status_of_adapter_query(adapter.failure, table.count());
    const StepError<StoreStep> adapter_dir = open_adapter_dir(adapter.address, dirs);
    say_adapter_dir(adapter.address, adapter_dir);
    if (adapter_dir.failed())
        return status_of_store_walk(adapter_dir, table.count());
    const PassTally counts = run_device_pass(std::move(dirs), table, predict_update, {say_device, nullptr});
    return status_of_pass(counts, table.count());
}

ExitStatus explain(const char* bond_path, const char* root)
{
    KeyTable table;
    const BondLoad load = load_bond_file(bond_path, table);
    say_load(bond_path, load, table);
    if (load.failure.failed())
        return status_of_unloaded(load);
    if (root == nullptr)
        return status_of_check(table.count());
    return explain_store(root, table);
}

} // namespace
} // namespace tandrel::explain

int main(int argc, char** argv)
{
    using namespace tandrel;
    if (argc != 3) {
        fputs(explain::kUsage, stderr);
        return static_cast<int>(ExitStatus::Usage);
    }
    const bool check_mode = is_check_option(argv[1]);
    forbid_core_dumps();
    const ExitStatus status = explain::explain(check_mode ? argv[2] : argv[1], check_mode ? nullptr : argv[2]);
    printf("tandrel would exit with status %d: %s\n", static_cast<int>(status), explain::status_words(status));
    // Standard output is buffered: its writes happen here at the latest, and
    // any of them that failed leaves the stream's error flag set.
    const int flush_error = fflush(stdout) == 0 ? 0 : errno;
    if (flush_error != 0 || ferror(stdout)) {
        fprintf(stderr, "tandrel-explain: cannot write its report%s%s\n", flush_error != 0 ? ": " : "",
                flush_error != 0 ? strerror(flush_error) : "");
        return explain::kReportLost;
    }
    return static_cast<int>(status);
}
