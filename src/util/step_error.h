// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>

namespace tandrel {

// What a layer's work came to, as each layer says it of itself: done,
// nothing to do (nothing there to work on, which is no failure), or failed,
// at the step and with the -errno that the layer keeps (see StepError). The
// driver only turns outcomes into the exit status.
enum class Outcome { Done, NothingToDo, Failed };

// Where a layer's work stopped short, and why: the step that failed and the
// negative errno of the call that failed there, taken at that call, or 0
// when no call failed but a rule refused what was found. Every layer names
// its own steps; `None` is a step that did not fail.
template <typename Step>
struct StepError {
    Step step;
    int error;  // 0 or -errno, as the calls of util/io.h return

    bool failed() const { return step != Step::None; }
};

// No failure: the step None, with which every layer's steps begin.
template <typename Step>
constexpr StepError<Step> no_failure()
{
    return {Step::None, 0};
}

// The result of a call that returns -1 on failure, in the -errno
// convention: 0, or its -errno, read right after it. The one place where a
// failed call's errno is turned into a result.
inline int call_result(long returned)
{
    return returned < 0 ? -errno : 0;
}

// The failure of the call just made; read right after it, before any other
// call can change errno.
template <typename Step>
StepError<Step> failed_call(Step step)
{
    return {step, -errno};
}

// A failure with no failing call: what was found breaks a rule.
template <typename Step>
StepError<Step> refused(Step step)
{
    return {step, 0};
}

// A call's result in the -errno convention (0 or a negative errno) as the
// failure of `step`, or no failure.
template <typename Step>
StepError<Step> step_result(Step step, int result)
{
    return result < 0 ? StepError<Step>{step, result} : no_failure<Step>();
}

}  // namespace tandrel
