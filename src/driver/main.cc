// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// tandrel: the shared run with the writer that makes the updates, and no
// listener: its exit status is its whole report.

#include "run/run.h"
#include "store/replace.h"

int main(int argc, char** argv)
{
    using namespace tandrel;
    const Arguments arguments = read_arguments(argc, argv);
    if (!arguments.usable)
        return static_cast<int>(ExitStatus::Usage);
    forbid_core_dumps();
    return static_cast<int>(run_job(arguments, replace_key));
}
