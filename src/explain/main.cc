// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// tandrel-explain: says what tandrel would do with the same arguments and
// why, one finding per line, and exits with the status tandrel would. It
// runs tandrel's own checks and device pass on the same files, opened the
// same way, with the writer that only predicts, and writes nothing
// anywhere: no file is created, renamed, removed or changed. It never
// prints key material, only addresses. Its words are in words.cc; the run
// is the one both programs share (run/run.h), with the predicting writer.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "explain/words.h"
#include "run/run.h"
#include "store/predict.h"

namespace tandrel::explain {
namespace {

// Its own status when its report could not be written (a full disk, an I/O
// error): a status tandrel never has, so that no one takes a lost report for
// a prediction.
constexpr int kReportLost = 4;

constexpr char kUsage[] = "usage: tandrel-explain --check <bond file>\n"
                          "       tandrel-explain <bond file> <store root>\n";

constexpr char kHelp[] = "Says what tandrel would do with the same arguments, and why, one finding\n"
                         "per line, and exits with the status tandrel would (4: this report could\n"
                         "not be written). Changes nothing and never prints a key. See\n"
                         "tandrel-explain(8) and tandrel(8).\n";

// The verdict, then the report out: standard output is buffered, its writes
// happen here at the latest, and any of them that failed leaves the
// stream's error flag set.
int report(ExitStatus status)
{
    printf("tandrel would exit with status %d: %s\n", static_cast<int>(status), status_words(status));
    const int flush_error = fflush(stdout) == 0 ? 0 : -errno;
    if (flush_error == 0 && !ferror(stdout))
        return static_cast<int>(status);
    fprintf(stderr, "tandrel-explain: cannot write its report%s%s\n", flush_error != 0 ? ": " : "",
            flush_error != 0 ? strerror(-flush_error) : "");
    return kReportLost;
}

// --help and --version, alone: what a user asks of a command first.
bool answered_question(int argc, const char* const argv[])
{
    if (argc != 2)
        return false;
    if (strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return true;
    }
    if (strcmp(argv[1], "--version") == 0) {
        puts("tandrel-explain " TANDREL_VERSION);
        return true;
    }
    return false;
}

}  // namespace
}  // namespace tandrel::explain

int main(int argc, char** argv)
{
    using namespace tandrel;
    if (explain::answered_question(argc, argv))
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : explain::kReportLost;
    const Arguments arguments = read_arguments(argc, argv);
    if (!arguments.usable) {
        fputs(explain::kUsage, stderr);
        return static_cast<int>(ExitStatus::Usage);
    }
    forbid_core_dumps();
    return explain::report(run_job(arguments, predict_update, explain::kWords));
}
