#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# check_hardening_test.sh CHECKER MACHINE FILE "FAILING CHECKS" [MACHINE FILE "FAILING CHECKS"]...
# Runs the hardening check on each file, said to be for MACHINE, and passes
# when it fails exactly the named checks (and exits 1), or passes every check
# (and exits 0) when the list is "none": each variant of the sample lacks one
# property, so the check must name that one and no other.
set -uo pipefail
checker=$1
shift
status=0
while [ $# -ge 3 ]; do
  machine=$1 file=$2 want=$(tr ' ' '\n' <<<"$3" | grep -vx 'none' | grep . | sort | paste -sd ' ')
  shift 3
  output=$("$checker" --machine "$machine" "$file")
  code=$?
  got=$(awk -F': ' '$3 == "FAIL" { print $2 }' <<<"$output" | sort | paste -sd ' ')
  want_code=1
  [ -n "$want" ] || want_code=0
  if [ "$got" = "$want" ] && [ $code -eq $want_code ]; then
    echo "ok: $(basename "$file") as $machine: fails [${got}], exit $code"
  else
    echo "WRONG: $(basename "$file") as $machine: fails [${got}] (want [${want}]), exit $code (want $want_code)"
    printf '%s\n' "$output" | sed 's/^/    /'
    status=1
  fi
done
[ $# -eq 0 ] || { echo "check_hardening_test.sh: arguments not in threes" >&2; exit 2; }
exit $status
