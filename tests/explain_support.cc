// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "explain_support.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "bond_record.h"

namespace tandrel::test {
namespace {

const std::string kExplain = TANDREL_EXPLAIN_BINARY;

// Sends this process's standard output and error, and so a child's, to
// files until finish() reads them back.
class CapturedOutput {
public:
    CapturedOutput()
    {
        // Text still buffered here was printed before the capture; flushed after the dup2 it would
        // turn up in the captured output.
        fflush(stdout);
        fflush(stderr);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = dup(fd);
            FILE* file = tmpfile();
            if (saved_[fd - 1] < 0 || file == nullptr || dup2(fileno(file), fd) < 0)
                abort();
            files_[fd - 1] = file;
        }
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { finish(); }

    // Normally runs twice, once when called and once from the destructor; a negative saved_[0]
    // marks the second call and makes it return at once.
    void finish()
    {
        if (saved_[0] < 0)
            return;
        fflush(stdout);
        fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            // The descriptor number returns to its old target, but the FILE has a descriptor of
            // its own, so the text can still be read from it below.
            dup2(saved_[i], i + 1);
            close(saved_[i]);
            saved_[i] = -1;
            text_[i] = read_all(files_[i]);
            fclose(files_[i]);
        }
    }
    const std::string& out() const { return text_[0]; }
    const std::string& err() const { return text_[1]; }

private:
    static std::string read_all(FILE* file)
    {
        std::string text;
        // The child wrote through the same open file, so the offset stands after its output and
        // reading must start again from the beginning.
        rewind(file);
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, got);
        return text;
    }
    int saved_[2] = {-1, -1};
    FILE* files_[2] = {nullptr, nullptr};
    std::string text_[2];
};

std::string hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every key of the bond file (raw and as text) and every Key= value in the
// store's files.
std::vector<std::string> keys_around(const std::vector<std::string>& args, const std::string& store_root)
{
    std::vector<std::string> keys;
    for (const std::string& arg : args) {
        struct stat st;
        if (lstat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(bond::kFileSize))
            continue;
        const std::string bytes = read_file(arg);
        for (size_t slot = 0; slot < bond::kSlotCount; ++slot) {
            const auto* key =
                reinterpret_cast<const uint8_t*>(bytes.data()) + BondRecordBuilder::slot_offset(slot) + bond::kLinkKey;
            constexpr size_t kKeySize = std::tuple_size_v<LinkKey>;
            if (std::string(reinterpret_cast<const char*>(key), kKeySize) == std::string(kKeySize, '\0'))
                continue;
            keys.emplace_back(reinterpret_cast<const char*>(key), kKeySize);
            keys.push_back(hex(key, kKeySize));
        }
    }
    if (!store_root.empty())
        for (const auto& [path, state] : snapshot(store_root))
            for (size_t at = state.content.find("Key="); at != std::string::npos;
                 at = state.content.find("Key=", at + 1))
                keys.push_back(upper(state.content.substr(at + 4, 32)));
    return keys;
}

// No key, no part of one: the output holds no run of eight hexadecimal
// digits at all (addresses are printed with colons), and none of the keys.
void expect_no_key_material(const Explanation& e, const std::vector<std::string>& keys)
{
    for (const std::string* text : {&e.out, &e.err}) {
        size_t run = 0;
        for (char c : *text) {
            // The count restarts at a character that is no hexadecimal digit: 65:43 gives runs of
            // two, while 9F3C2A11 reaches eight at its last digit and fails.
            run = isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
            ASSERT_LT(run, 8u) << "a run of hexadecimal digits in:\n" << *text;
        }
        for (const std::string& key : keys) {
            // A key of 32 characters is the text form, kept in upper case, so the output is raised
            // too and a key printed in lower case is found as well. Raw keys are 16 bytes and must
            // match exactly.
            if (key.size() == 32)
                EXPECT_EQ(upper(*text).find(key), std::string::npos) << "a key in:\n" << *text;
            else
                EXPECT_EQ(text->find(key), std::string::npos) << "raw key bytes in:\n" << *text;
        }
    }
}

bool is_write_side(const TracedCall& c)
{
    static const std::set<std::string> kWriting = {
        "pwrite64", "writev", "pwritev", "pwritev2", "fsync", "fdatasync", "sync_file_range", "syncfs",
        "fchown", "fchownat", "chown", "lchown", "fchmod", "fchmodat", "chmod", "rename", "renameat",
        "renameat2", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "mknod", "mknodat", "link", "linkat",
        "symlink", "symlinkat", "truncate", "ftruncate", "fallocate"};
    // Writes to descriptors 1 and 2 are the report and its errors, which the program may make.
    if (c.call == "write")
        return c.fd != 1 && c.fd != 2;
    if (c.call == "open" || c.call == "openat" || c.call == "creat")
        return (c.flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    return kWriting.count(c.call) > 0;
}

}  // namespace

std::string Explanation::line(const std::string& prefix) const
{
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(prefix, 0) == 0)
            return l;
    return "";
}

// Cuts the line down to one fixed phrase: "not in the store: no info file" gives "not in the
// store". A phrase missing from the list below records a failure, so new wording in the report has
// to be added here.
std::string Explanation::device(const std::string& address) const
{
    const std::string l = line("device " + address + ": ");
    if (l.empty())
        return "";
    const std::string rest = l.substr(("device " + address + ": ").size());
    for (const char* outcome : {"would be updated", "already current", "not applicable", "not in the store", "error"})
        if (rest.rfind(outcome, 0) == 0)
            return outcome;
    ADD_FAILURE() << "unknown device outcome: " << l;
    return "";
}

void without_leak_search(RunOptions& options)
{
    const char* given = getenv("ASAN_OPTIONS");
    // Options already set stay in front, since a later setting overrides an earlier one:
    // halt_on_error=1 becomes halt_on_error=1:detect_leaks=0.
    const std::string before = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    options.environment.push_back("ASAN_OPTIONS=" + before + "detect_leaks=0");
}

Runner without_capabilities()
{
    // When root executes a program, the kernel builds its capabilities from the inheritable and
    // bounding sets, so both are emptied. The final -- keeps options of the program from being
    // read as setpriv's.
    return {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"};
}

Runner in_root_only_user_namespace()
{
    return {"/usr/bin/unshare", "--user", "--map-user=0", "--map-group=0", "--"};
}

Runner as_the_unit_runs()
{
    // The namespace has to come first: entering a new user namespace gives a full set of
    // capabilities, which would undo an earlier drop.
    Runner both = in_root_only_user_namespace();
    for (const std::string& part : without_capabilities())
        both.push_back(part);
    return both;
}

bool user_namespaces_available()
{
    Runner probe = in_root_only_user_namespace();
    const std::string program = probe.front();
    probe.erase(probe.begin());
    probe.push_back("/bin/true");
    return run_program(program, probe) == 0;
}

RunResult run_as(const Runner& runner, const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options)
{
    if (runner.empty())
        return run_supervised(program, args, options);
    std::vector<std::string> line(runner.begin() + 1, runner.end());
    line.push_back(program);
    line.insert(line.end(), args.begin(), args.end());
    RunOptions counted = options;
    counted.count_after_exec_of = program;
    return run_supervised(runner.front(), line, counted);
}

Explanation explain(const std::vector<std::string>& args, const HciConfig& hci, const std::string& store_root,
                    const Runner& runner)
{
    const std::vector<std::string> keys = keys_around(args, store_root);
    const ChangeTimes times = store_root.empty() ? ChangeTimes{} : change_times(store_root);
    const Snapshot tree = store_root.empty() ? Snapshot{} : snapshot(store_root);

    RunOptions options;
    options.hci = hci;
    options.trace = true;
    // Only the program's own calls, from the open of the directory that
    // its bond file's path starts from on; the leak search of the sanitizer build reads
    // /proc as the program exits.
    options.count_from = args.size() >= 2 ? walk_start(args[args.size() == 2 && args[0] == "--check" ? 1 : 0]) : "";
    without_leak_search(options);
    Explanation e;
    RunResult run;
    {
        CapturedOutput captured;
        run = run_as(runner, kExplain, args, options);
        captured.finish();
        e.out = captured.out();
        e.err = captured.err();
    }
    e.status = run.exit_status;
    EXPECT_GE(e.status, 0) << "tandrel-explain was killed by signal " << run.term_signal;
    if (!options.count_from.empty()) {
        EXPECT_FALSE(run.trace.empty()) << "the trace never reached the open of " << options.count_from;
    }
    for (const TracedCall& c : run.trace)
        EXPECT_FALSE(is_write_side(c)) << "tandrel-explain wrote: " << c.call << " " << c.fd_path << " " << c.path;
    if (!store_root.empty()) {
        EXPECT_EQ(change_times(store_root), times) << "tandrel-explain changed the store";
        EXPECT_EQ(snapshot(store_root), tree) << "tandrel-explain changed the store";
    }
    expect_no_key_material(e, keys);
    // The last line always gives the status, and the exit status is it.
    if (e.status != 2) {
        EXPECT_NE(e.line("tandrel would exit with status " + std::to_string(e.status) + ":"), "") << e.out;
    }
    return e;
}

Explanation explain_unsupervised(const std::vector<std::string>& args, const std::string& cwd)
{
    Explanation e;
    {
        CapturedOutput captured;
        e.status = run_program(kExplain, args, kHangGuardMs, cwd);
        captured.finish();
        e.out = captured.out();
        e.err = captured.err();
    }
    expect_no_key_material(e, keys_around(args, ""));
    return e;
}

void expect_agreement(const Explanation& predicted, int status, const Snapshot& before, const Snapshot& after,
                      const std::string& adapter_dir)
{
    EXPECT_EQ(predicted.status, status) << "tandrel-explain predicted another status:\n" << predicted.out;
    std::istringstream lines(predicted.out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("device ", 0) != 0)
            continue;
        const std::string address = l.substr(7, 17);
        const std::string outcome = predicted.device(address);
        const std::string info = adapter_dir + "/" + address + "/info";
        const std::string backup = info + ".before-tandrel";
        const auto was = before.find(info), is = after.find(info);
        // Changed means that the file appeared, vanished or differs. When the first test is false
        // and "was" is present, "is" must be present too, so both can be dereferenced.
        const bool changed = (was == before.end()) != (is == after.end()) ||
                             (was != before.end() && !(was->second == is->second));
        EXPECT_EQ(changed, outcome == "would be updated") << l;
        // A refusal at the new info's owner or mode comes after the backup.
        const bool backup_first = l.find("its backup info.before-tandrel would be created first") != std::string::npos;
        // A backup is required after an update even where it existed before; otherwise its
        // presence must be as it was.
        if (outcome == "would be updated" || backup_first)
            EXPECT_TRUE(after.count(backup)) << l << ": no backup after the run";
        else
            EXPECT_EQ(after.count(backup), before.count(backup)) << l;
    }
}

}  // namespace tandrel::test
