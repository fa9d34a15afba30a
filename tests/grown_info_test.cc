// An info file that grows while tandrel reads it is being written by
// another process (the daemon, an administrator's editor). Written back
// with only the bytes its status promised, it would lose what they added:
// the device fails and its info is left exactly as the other writer left
// it.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "bond_record.h"
#include "store_tree.h"
#include "supervisor.h"
#include "test_adapter.h"

using namespace tandrel::test;

namespace {

const Address kDevice = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

TEST(GrownInfo, IsLeftAsTheOtherWriterLeftIt)
{
    StoreTree store;
    TempDir files;
    const std::string info =
        store.add_info(kAdapterText, address_text(kDevice), info_with_key(key_text(key_from_seed(7))));
    BondRecordBuilder().add_device(0, kDevice, key_from_seed(1)).write_to(files / "bond");
    const std::string added = "[ConnectionParameters]\nMinInterval=6\n";

    RunOptions options;
    options.hci = one_adapter();
    options.count_from = files.path();
    // Once tandrel has taken info's status, before its first read of it.
    options.at_call = [&](const TracedCall& c) {
        if (c.call == "read" && c.fd_path == info && read_file(info).find(added) == std::string::npos)
            write_file(info, read_file(info) + added);
    };
    const RunResult run = run_supervised(TANDREL_BINARY, {files / "bond", store.root()}, options);

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(info), info_with_key(key_text(key_from_seed(7))) + added);
    EXPECT_FALSE(exists(info + ".before-tandrel"));
}

}  // namespace
