// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Runs the real executable: argument handling and every outcome of reading
// the bond record file, in both modes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bond_record.h"
#include "explain_support.h"
#include "store_tree.h"

using namespace tandrel::test;

namespace {

const std::string kProgram = TANDREL_BINARY;

// tandrel-explain runs first with the same arguments and must predict the
// status.
int run(const std::vector<std::string>& args, const std::string& cwd = "")
{
    const Explanation predicted = explain_unsupervised(args, cwd);
    const int status = run_program(kProgram, args, kHangGuardMs, cwd);
    EXPECT_EQ(predicted.status, status) << predicted.out << predicted.err;
    return status;
}

std::string write_bond(const TempDir& dir, const std::string& name, const BondRecordBuilder& builder)
{
    builder.write_to(dir / name);
    return dir / name;
}

BondRecordBuilder with_one_key()
{
    BondRecordBuilder builder;
    builder.add_device(0, kDeviceA, key_from_seed(1));
    return builder;
}

}  // namespace

TEST(CommandLine, AnythingButTwoArgumentsIsAUsageError)
{
    TempDir dir;
    std::string bond = write_bond(dir, "bond", with_one_key());
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"--check"}), 2);
    EXPECT_EQ(run({bond}), 2);
    EXPECT_EQ(run({"--check", bond, dir.path()}), 2);
}

// A user's first questions: tandrel-explain answers --help and --version on
// standard output, with status 0; tandrel, which never prints, takes either
// for a wrong number of arguments.
TEST(CommandLine, TheCompanionAnswersHelpAndVersion)
{
    const struct {
        const char* question;
        const char* answer;
    } cases[] = {{"--help", "usage: tandrel-explain --check <bond file>\n"}, {"--version", "tandrel-explain 0."}};
    for (const auto& c : cases) {
        const Explanation said = explain_unsupervised({c.question});
        EXPECT_EQ(said.status, 0) << c.question;
        EXPECT_EQ(said.out.rfind(c.answer, 0), 0u) << said.out;
        EXPECT_EQ(said.err, "") << c.question;
        EXPECT_EQ(run_program(kProgram, {c.question}), 2) << c.question;
    }
}

// Only the exact bytes "--check" select check mode; anything else is the
// path of a bond record file, here a rejected one.
TEST(CommandLine, OnlyTheExactOptionSelectsCheckMode)
{
    TempDir dir;
    std::string bond = write_bond(dir, "bond", with_one_key());
    EXPECT_EQ(run({"--check", bond}), 0);
    for (const char* lookalike : {"--CHECK", "--check=1", "-check", "--check "}) {
        write_file(dir / lookalike, "not a bond record file");
        EXPECT_EQ(run({lookalike, bond}, dir.path()), 1) << lookalike;
    }
}

TEST(CheckMode, StatusTellsWhetherTheFileYieldsKeys)
{
    TempDir dir;
    BondRecordBuilder ineligible_only;
    ineligible_only.occupy(0).occupy(5);
    EXPECT_EQ(run({"--check", write_bond(dir, "keys", with_one_key())}), 0);
    EXPECT_EQ(run({"--check", write_bond(dir, "none", ineligible_only)}), 3);
}

// The bond record file is read before anything else, so these hold in both
// modes; the store root given to sync mode does not exist and is never reached.
TEST(BondFileOutcomes, AbsentIsNothingToDoAndEveryOtherProblemFails)
{
    TempDir dir;
    std::string valid = write_bond(dir, "valid", with_one_key());
    ASSERT_EQ(symlink(valid.c_str(), (dir / "link").c_str()), 0);
    make_dirs(dir / "directory");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    BondRecordBuilder short_file = with_one_key();
    short_file.bytes().pop_back();
    write_bond(dir, "short", short_file);
    BondRecordBuilder long_file = with_one_key();
    long_file.bytes().push_back(0);
    write_bond(dir, "long", long_file);

    struct Case {
        const char* name;
        int want;
    };
    const Case cases[] = {
        {"absent", 0}, {"link", 1}, {"directory", 1}, {"fifo", 1}, {"short", 1}, {"long", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run({"--check", dir / c.name}), c.want) << "check mode, " << c.name;
        EXPECT_EQ(run({dir / c.name, dir / "no-store"}), c.want) << "sync mode, " << c.name;
    }
}
