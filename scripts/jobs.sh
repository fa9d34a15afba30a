# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Background jobs side by side, for scripts/test (its lanes) and
# packaging/build-packages (its releases): one job alone leaves much of this
# machine idle (downloads, dpkg, apt, lintian and emulated boots are mostly
# one process at a time). Sourced; needs bash 5.1 (wait -p).
#
#   job_add NAME "NEEDS..." COMMAND...   a job, started once the jobs it
#                                        needs have passed
#   jobs_run                             runs them all; then jobs_failed
#                                        names each job that failed or
#                                        never ran, with why
#
# Each job runs COMMAND in a subshell of its own, and its first failing
# command ends it (set -e) -- unless jobs_run itself was called in an if, a
# while or a || or && list, which turns set -e off for everything it runs.
# So it always returns 0, and the caller reads jobs_failed on a line of its
# own. When a job ends, jobs_run calls JOB_ENDED NAME STATUS, if the caller
# defined it, then says which job ended and how.

declare -A job_needs=()    # name -> the names it needs
declare -A job_command=()  # name -> its command, quoted for eval
declare -A job_state=()    # name -> running, passed or failed
declare -A job_of_pid=()   # pid -> name
jobs_failed=()

job_add() {  # job_add NAME "NEEDS..." COMMAND...
  local command
  printf -v command '%q ' "${@:3}"
  job_needs[$1]=$2
  job_command[$1]=$command
}

job_ready() {  # job_ready NAME: whether every job NAME needs has passed
  local need
  for need in ${job_needs[$1]}; do
    [ "${job_state[$need]:-}" = passed ] || return 1
  done
}

jobs_run() {
  local name pid status
  while :; do
    for name in "${!job_needs[@]}"; do
      if [ -z "${job_state[$name]:-}" ] && job_ready "$name"; then
        (eval "${job_command[$name]}") &
        job_of_pid[$!]=$name
        job_state[$name]=running
      fi
    done
    [ ${#job_of_pid[@]} -gt 0 ] || break
    status=0
    wait -n -p pid "${!job_of_pid[@]}" || status=$?
    name=${job_of_pid[$pid]}
    unset "job_of_pid[$pid]"
    if [ "$status" -eq 0 ]; then job_state[$name]=passed; else job_state[$name]=failed; fi
    if declare -F JOB_ENDED >/dev/null; then
      JOB_ENDED "$name" "$status"
    fi
    echo "[$name] ${job_state[$name]} (status $status) at $SECONDS s"
  done
  jobs_failed=()
  for name in "${!job_needs[@]}"; do
    [ "${job_state[$name]:-}" = passed ] || jobs_failed+=("$name: ${job_state[$name]:-not run}")
  done
}
