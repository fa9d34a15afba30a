// tandrel-explain: says what tandrel would do with the same arguments and
// why, one finding per line, and exits with the status tandrel would. It
// runs tandrel's own checks and device pass on the same files, opened the
// same way, with the writer that only predicts, and writes nothing
// anywhere: no file is created, renamed, removed or changed. It never
// prints key material, only addresses. Its words are in words.cc.

#include <errno.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>

#include <utility>

#include "bondfile/bond_file.h"
#include "bondfile/key_table.h"
#include "driver/run.h"
#include "explain/words.h"
#include "store/device_pass.h"
#include "store/replace.h"
#include "store/store_root.h"
#include "util/path.h"

namespace tandrel::explain {
namespace {

// Its own status when its report could not be written (a full disk, an I/O
// error): a status tandrel never has, so that no one takes a lost report for
// a prediction.
constexpr int kReportLost = 4;

constexpr char kUsage[] = "usage: tandrel-explain --check <bond file>\n"
                          "       tandrel-explain <bond file> <store root>\n";

// File systems that keep no owner or mode per file: the mount options give
// every file and every directory the same ones.
constexpr long kFatMagic = 0x4d44;         // vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;    // the older ntfs driver
constexpr long kNtfs3Magic = 0x7366746e;   // ntfs3
static_assert(kFatMagic == MSDOS_SUPER_MAGIC);
static_assert(kExfatMagic == EXFAT_SUPER_MAGIC);

bool mount_decides_modes(const char* directory)
{
    struct statfs fs;
    if (statfs(directory, &fs) != 0)
        return false;
    const long type = static_cast<long>(fs.f_type);
    return type == kFatMagic || type == kExfatMagic || type == kNtfsMagic || type == kNtfs3Magic;
}

// The real path of the directory `level` steps above the bond file at
// `path` (1: the one that holds it), as the path resolves now, into `name`
// ("" when it cannot be named). For the words only: the load judged the
// directories it had open, never a path.
void name_directory(const char* path, uint32_t level, char (&name)[PATH_MAX])
{
    char dir[PATH_MAX];
    name[0] = '\0';
    if (holding_dir_of(path, dir) < 0 || realpath(dir, name) == nullptr) {
        name[0] = '\0';
        return;
    }
    for (uint32_t i = 1; i < level; ++i) {
        char* slash = strrchr(name, '/');
        slash[slash == name ? 1 : 0] = '\0';
    }
}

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
    char directory[PATH_MAX] = "";
    bool mount_decides = false;
    if (load.failure.step == LoadStep::Untrusted) {
        name_directory(bond_path, load.component.level == 0 ? 1 : load.component.level, directory);
        mount_decides = directory[0] != '\0' && mount_decides_modes(directory);
    }
    say_load(bond_path, load, table, {directory, mount_decides});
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
