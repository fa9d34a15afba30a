#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
"""Judges the states a power-cut guest archived against the claim.

For one file system's results directory (what the guest wrote to its results
disk), with the store before the run (--original) and the store a complete
run leaves (--expected), each state must:
  - mount, with no kernel line at error level or worse;
  - keep every file the run does not change as it was, and hold no other
    names than the original ones, the expected new ones and ".tandrel-*"
    temporaries;
  - hold each changed `info` as the complete old or the complete new file
    (bytes, mode, owner);
  - hold a new backup only complete (as the run leaves it), and never a new
    `info` without it;
  - after tandrel runs again: exit 0 and leave the expected tree (temporaries
    the power cut left behind aside, and no new ones).
Prints the figures and one line per offending state; exits 1 if any state
violates the claim (with --expect-violations: exits 0 only if some does).
"""
import argparse
import os
import re
import stat
import sys
import tarfile

TEMP_PREFIX = ".tandrel-"
# Shortens the offending states' lines.
STORE_PREFIX = "var/lib/bluetooth/"


def tree_from_dir(root):
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISDIR(st.st_mode):
                entries[rel] = ("dir", stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, None)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    entries[rel] = ("file", stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, f.read())
            else:
                entries[rel] = ("other", stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, None)
    return entries


def tree_from_tar(path):
    entries = {}
    with tarfile.open(path) as tar:
        for info in tar:
            rel = os.path.normpath(info.name)
            if rel == "." or rel == "lost+found" or rel.startswith("lost+found/"):
                continue
            if info.isdir():
                kind, data = "dir", None
            elif info.isreg():
                kind, data = "file", tar.extractfile(info).read()
            else:
                kind, data = "other", None
            entries[rel] = (kind, info.mode & 0o7777, info.uid, info.gid, data)
    return entries


def describe(entry):
    if entry is None:
        return "missing"
    kind, mode, uid, gid, data = entry
    text = f"{kind} mode {mode:o} owner {uid}:{gid}"
    if data is not None:
        text += f", {len(data)} bytes"
        if data and data.count(0) == len(data):
            text += ", all NUL"
    return text


def is_temp(path):
    return os.path.basename(path).startswith(TEMP_PREFIX)


def state_problems(state, original, expected):
    problems = []
    for path in sorted(set(original) | set(expected) | set(state)):
        got = state.get(path)
        old, new = original.get(path), expected.get(path)
        if old is None and new is None:
            if not is_temp(path):
                problems.append(f"unexpected {path} ({describe(got)})")
        elif old == new:
            if got != old:
                problems.append(f"{path} changed: {describe(got)}, was {describe(old)}")
        elif old is not None and new is not None:
            if got != old and got != new:
                problems.append(f"{path} is neither the old nor the new file: {describe(got)}")
        elif new is not None:
            if got is None:
                sibling = os.path.join(os.path.dirname(path), "info")
                if state.get(sibling) != original.get(sibling):
                    problems.append(f"new {sibling} without its backup {path}")
            elif got != new:
                problems.append(f"{path} incomplete: {describe(got)}, want {describe(new)}")
        elif got is not None:
            problems.append(f"{path} should be gone: {describe(got)}")
    return problems


def rerun_problems(status, before, after, expected):
    problems = []
    if status != 0:
        problems.append(f"rerun exited {status}")
    left = {path for path in before if is_temp(path)}
    for path in sorted(set(after) | set(expected)):
        if is_temp(path) and path in left:
            continue
        if after.get(path) != expected.get(path):
            problems.append(f"after the rerun {path}: {describe(after.get(path))}, "
                            f"want {describe(expected.get(path))}")
    return problems


def read_text(path, default=""):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return default


def kernel_errors(path):
    lines = []
    for line in read_text(path).splitlines():
        match = re.match(r"<(\d+)>", line)
        if match and int(match.group(1)) & 7 <= 3:
            lines.append(line[match.end():].strip())
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fs", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--original", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--expect-violations", action="store_true")
    args = parser.parse_args()

    original = tree_from_dir(args.original)
    expected = tree_from_dir(args.expected)
    results = args.results
    name = args.fs

    error = read_text(os.path.join(results, "error")).strip()
    if error:
        print(f"{name}: FAIL: the guest stopped: {error}")
        return 1
    record_status = read_text(os.path.join(results, "record.status")).strip()
    if record_status != "0":
        print(f"{name}: FAIL: the recorded run exited {record_status or '(nothing)'}: "
              f"{read_text(os.path.join(results, 'record.stderr')).strip()}")
        return 1
    record_problems = rerun_problems(0, {}, tree_from_tar(os.path.join(results, "record.tar")), expected)
    if record_problems:
        print(f"{name}: FAIL: the recorded run did not leave the expected store: {'; '.join(record_problems)}")
        return 1

    record_errors = kernel_errors(os.path.join(results, "record.dmesg"))
    if record_errors:
        print(f"{name}: FAIL: kernel errors while recording: {'; '.join(record_errors)}")
        return 1

    plan = read_text(os.path.join(results, "plan")).splitlines()
    summary = dict(item.split("=") for line in plan if line.startswith("SUMMARY ")
                   for item in line.split()[1:])
    states = [line.split()[1] for line in plan if line.startswith("STATE ")]
    done = read_text(os.path.join(results, "done")).split()
    if not summary or not states or done != states:
        print(f"{name}: FAIL: the guest checked {len(done)} of {len(states)} planned states")
        return 1

    violations, reruns_failed, offending = 0, 0, []
    for state in states:
        base = os.path.join(results, state)
        problems = []
        mount_log = read_text(base + ".mount")
        if "mount failed" in mount_log or not os.path.exists(base + ".before.tar"):
            problems.append("does not mount: " + " ".join(mount_log.split()))
        else:
            before = tree_from_tar(base + ".before.tar")
            problems += state_problems(before, original, expected)
            status_text = read_text(base + ".status").strip()
            status = int(status_text) if status_text.isdigit() else -1
            rerun = rerun_problems(status, before, tree_from_tar(base + ".after.tar"), expected)
            if rerun:
                reruns_failed += 1
                stderr = " ".join(read_text(base + ".stderr").split())
                problems += rerun + ([f"rerun said: {stderr}"] if stderr else [])
            if "umount failed" in mount_log:
                problems.append("does not unmount")
        problems += [f"kernel: {line}" for line in kernel_errors(base + ".dmesg")]
        if problems:
            violations += 1
            line = "; ".join(problems).replace(STORE_PREFIX, "")
            offending.append(f"{name}: {state}: {line}")

    torn = sum(1 for s in states if s.startswith("t"))
    print(f"{name}: log entries {summary['entries']}, flushes {summary['flushes']} "
          f"({summary['run_flushes']} while tandrel ran), "
          f"FUA writes {summary['fua']}, states checked {len(states)} "
          f"({len(states) - torn} flush/FUA points, {torn} torn; largest batch "
          f"{summary['largest_batch']} writes), violations {violations}, "
          f"reruns failed {reruns_failed}; recorded in "
          f"{read_text(os.path.join(results, 'record.seconds')).strip()} s, checked in "
          f"{read_text(os.path.join(results, 'replay.seconds')).strip()} s")
    for line in offending:
        print(line)
    if args.expect_violations:
        if violations:
            print(f"{name}: the build without the temporary file's fsync is reported "
                  f"as violating the claim, as it must be")
            return 0
        print(f"{name}: FAIL: the build without the temporary file's fsync passed: "
              f"the harness does not catch a missing fsync")
        return 1
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
