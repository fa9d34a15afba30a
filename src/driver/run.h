#pragma once

namespace tandrel {

// Exit statuses: the program's whole report.
enum class ExitStatus : int { Done = 0, Failure = 1, Usage = 2, NothingApplied = 3 };

ExitStatus run(int argc, const char* const argv[]);

} // namespace tandrel
