#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
"""Helpers for bench/run: counts a traced program's system calls and writes
RESULTS.md from what the run collected.

  analyze.py syscalls TRACE_PREFIX BINARY DEVICE_LIST OUT.json
  analyze.py report WORKDIR RESULTS.md
"""
import glob
import json
import os
import re
import statistics
import sys

# name(args) = result; the result may be a number, an address or '?'.
CALL = re.compile(r'^([a-z_0-9]+)\((.*)\)\s+= (\S+)')


def calls_of(trace_prefix, binary):
    """The calls the process made from its successful execve of `binary` on.

    strace -ff writes one file per process, so the supervisor's own calls and
    those of the forked child before its execve are left out."""
    for path in sorted(glob.glob(trace_prefix + '.*')):
        with open(path) as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            if line.startswith('execve("%s"' % binary) and line.endswith('= 0'):
                out = []
                for text in lines[i:]:
                    if text.startswith(('+++', '---')):
                        continue
                    m = CALL.match(text)
                    if not m:
                        raise SystemExit('cannot parse trace line: ' + text)
                    out.append((m.group(1), m.group(2), m.group(3)))
                return out
    raise SystemExit('no execve of %s in %s.*' % (binary, trace_prefix))


def count_syscalls(trace_prefix, binary, device_list, out_path):
    with open(device_list) as f:
        devices = set(f.read().split())
    calls = calls_of(trace_prefix, binary)
    per_device = []
    constant = []
    i = 0
    while i < len(calls):
        name, args, ret = calls[i]
        first = args.split(', ')
        if name == 'openat' and len(first) > 1 and first[1].strip('"') in devices and ret != '-1':
            # One device: from the open of its directory to the close of it.
            fd = ret
            j = i + 1
            while not (calls[j][0] == 'close' and calls[j][1] == fd):
                j += 1
            segment = calls[i:j + 1]
            per_device.append([c[0] for c in segment])
            i = j + 1
            continue
        constant.append(name)
        i += 1
    result = {
        'total': len(calls),
        'devices': len(per_device),
        'per_device': sorted({len(d) for d in per_device}),
        'device_calls': per_device[0] if per_device else [],
        'constant': len(constant),
        'constant_calls': constant,
    }
    with open(out_path, 'w') as f:
        json.dump(result, f, indent=1)
    print('%s: %d calls, %d devices at %s each, constant %d' % (
        os.path.basename(out_path), result['total'], result['devices'],
        '/'.join(map(str, result['per_device'])) or '-', result['constant']))


def load(path):
    with open(path) as f:
        return json.load(f)


def run_times(work, name):
    """Wall times in seconds of each command over all rounds of a case."""
    times = {}
    paths = sorted(glob.glob(os.path.join(work, name + '.r*.json')))
    if not paths:
        raise SystemExit('no hyperfine results for ' + name)
    for path in paths:
        for r in load(path)['results']:
            times.setdefault(r['command'], []).extend(r['times'])
    return times


def medians(work, name):
    return {k: statistics.median(v) for k, v in run_times(work, name).items()}


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def fmt_ms(seconds):
    return '%.2f ms' % (seconds * 1000)


BOOT_COST_HEADING = '## Boot cost on a real system'


def report(work, out_path):
    meta = load(os.path.join(work, 'meta.json'))
    lines = []
    w = lines.append
    w('# tandrel against its floor')
    w('')
    w('Written by `bench/run` on %s (%s). Kernel %s, %s, %s.' % (
        meta['date'], meta['commit'], meta['kernel'], meta['cc'], meta['libc']))
    w('Disk store: `%s` (%s); tmpfs store: `%s` (%s).' % (
        meta['disk_dir'], meta['disk_fs'], meta['tmpfs_dir'], meta['tmpfs_fs']))
    w('Stores hold %d devices; info files are %d bytes.' % (meta['devices'], meta['info_size']))
    w('')

    w('## Wall time (median of the runs, hyperfine)')
    w('')
    w('| case | store | runs | tandrel | floor | ratio | tandrel IQR | floor IQR | floor program |')
    w('| --- | --- | --- | --- | --- | --- | --- | --- | --- |')
    for case in meta['timed']:
        times = run_times(work, case['json'])
        t = statistics.median(times['tandrel'])
        f = statistics.median(times['floor'])
        tq = quartiles(times['tandrel'])
        fq = quartiles(times['floor'])
        w('| %s | %s | %d | %s | %s | **%.3f** | %.2f–%.2f ms | %.2f–%.2f ms | %s |' % (
            case['case'], case['store'], case['runs'], fmt_ms(t), fmt_ms(f), t / f,
            tq[0] * 1000, tq[1] * 1000, fq[0] * 1000, fq[1] * 1000, case['floor']))
    w('')
    w('Runs alternate in rounds (tandrel first, then the floor first, and so on) so that drift '
      'in the machine\'s load falls on both sides; the load average at the end was %s.' % meta['load'])
    w('')
    w('Sync runs (update, current) and their floors all run under `tandrel-hci-emu`, the '
      'seccomp user-notification supervisor that emulates the adapter, so both sides pay its '
      'fork, filter set-up and wait; only tandrel pays for its three intercepted calls '
      '(socket and two ioctls). Check mode and its floor run without the supervisor.')
    w('The update case restores a fresh copy of the store before every run with hyperfine\'s '
      '`--prepare bench/restore` (copy, then `sync -f`); that restore is outside the timing, '
      'and its `sync -f` keeps its writes out of the first timed fsync. Every timed update run '
      'is therefore a first update: four fsyncs per device. The floor of the update case '
      '(`bench/floor_update.c`) gets the same restore and makes, per device, the same four '
      'fsyncs on files of the same size after the same creates and renames, and nothing else. '
      'The floor of the current and check cases is `bench/noop.c`, a program that exits at '
      'once. Both floors are built with the program\'s own flags: static-pie and the same '
      'hardening (`bench/CMakeLists.txt`).')
    w('')

    w('## System calls of the tandrel process (strace -ff, supervisor excluded)')
    w('')
    w('| run | total | per device (floor) | per-run constant |')
    w('| --- | --- | --- | --- |')
    floors = {'update-first': 21, 'update-with-backup': 15, 'current': 6, 'check': None}
    for name in meta['traced']:
        s = load(os.path.join(work, 'syscalls-%s.json' % name))
        per = '/'.join(map(str, s['per_device'])) or '-'
        floor = floors.get(name)
        per_text = '%s × %d (%s)' % (per, s['devices'], floor) if floor else per
        w('| %s | %d | %s | %d |' % (name, s['total'], per_text, s['constant']))
    noop = load(os.path.join(work, 'syscalls-noop.json'))
    w('| no-op, same flags (reference) | %d | - | %d |' % (noop['total'], noop['constant']))
    w('')
    w('Counted with `strace -ff` on the supervisor, which writes one file per process: only '
      'the calls of the tandrel process from its successful execve on are counted (execve and '
      'exit_group included), not the supervisor\'s nor the forked child\'s set-up before its '
      'execve. A device is the calls from the open of its directory to the close of it.')
    w('')
    for name in meta['traced']:
        s = load(os.path.join(work, 'syscalls-%s.json' % name))
        if s['device_calls']:
            w('- %s, one device: %s' % (name, ' '.join(s['device_calls'])))
    s = load(os.path.join(work, 'syscalls-update-first.json'))
    w('- per-run constant (sync): %s' % ' '.join(s['constant_calls']))
    w('- no-op: %s' % ' '.join(noop['constant_calls']))
    w('')

    w('## Size and memory')
    w('')
    w('| | tandrel | no-op, same flags | ratio |')
    w('| --- | --- | --- | --- |')
    w('| stripped binary | %d B | %d B | **%.3f** |' % (
        meta['size_tandrel'], meta['size_noop'], meta['size_tandrel'] / meta['size_noop']))
    for label, key in (('peak RSS, update (sync, disk)', 'rss_update'),
                       ('peak RSS, current (sync, disk)', 'rss_current'),
                       ('peak RSS, check mode', 'rss_check')):
        w('| %s | %d KiB | %d KiB | %.3f |' % (label, meta[key], meta['rss_noop'],
                                               meta[key] / meta['rss_noop']))
    w('')
    w('Peak RSS is `/usr/bin/time -v` "Maximum resident set size" of the tandrel process '
      '(time runs inside the supervisor and waits for tandrel alone); nothing is subtracted. '
      'The no-op\'s figure, measured the same way, is what any program built like tandrel '
      '(static-pie, the same hardening flags) reports here.')
    w('')

    w('## Hardening as checksec reads it')
    w('')
    w('%s, on the stripped program (as packaged) and on the unstripped build:' % meta['checksec_version'])
    w('')
    w('```')
    w('RELRO,Stack Canary,NX,PIE,RPATH,RUNPATH,Symbols,FORTIFY,Fortified,Fortifiable,FILE')
    w(meta['checksec_stripped'])
    w(meta['checksec_unstripped'])
    w('```')
    w('')
    w('checksec finds the canary by the name `__stack_chk_fail` in the symbol table, which '
      'stripping removes, and fortified calls among dynamic symbols only, which a static '
      'program has none of. `scripts/check-hardening` checks both in the code itself (the '
      'program\'s own functions call `__stack_chk_fail` and `__*_chk`), and for a package '
      'checks that the packaged code is byte for byte the unstripped build\'s.')
    w('')

    w('## Targets')
    w('')
    upd = [c for c in meta['timed'] if c['case'] == 'update' and c['store'] == 'disk'][0]
    m = medians(work, upd['json'])
    first = load(os.path.join(work, 'syscalls-update-first.json'))
    bak = load(os.path.join(work, 'syscalls-update-with-backup.json'))
    cur = load(os.path.join(work, 'syscalls-current.json'))
    getpids = first['constant_calls'].count('getpid')
    rows = [
        ('system calls per first update <= 21', max(first['per_device']) <= 21,
         '/'.join(map(str, first['per_device']))),
        ('system calls per update with backup <= 15', max(bak['per_device']) <= 15,
         '/'.join(map(str, bak['per_device']))),
        ('system calls per current device <= 6', max(cur['per_device']) <= 6,
         '/'.join(map(str, cur['per_device']))),
        ('one getpid per run', getpids == 1, str(getpids)),
        ('update on disk, wall-time ratio <= 1.15', m['tandrel'] / m['floor'] <= 1.15,
         '%.3f' % (m['tandrel'] / m['floor'])),
        ('stripped size ratio <= 1.10', meta['size_tandrel'] / meta['size_noop'] <= 1.10,
         '%.3f' % (meta['size_tandrel'] / meta['size_noop'])),
        ('peak RSS < 1 MiB', max(meta['rss_update'], meta['rss_current'], meta['rss_check']) < 1024,
         '%d KiB' % max(meta['rss_update'], meta['rss_current'], meta['rss_check'])),
    ]
    w('| target | measured | met |')
    w('| --- | --- | --- |')
    for text, ok, value in rows:
        w('| %s | %s | %s |' % (text, value, 'yes' if ok else '**no**'))
    w('')
    # The boot-cost section comes from the real-system test, not from this
    # run: keep it.
    try:
        with open(out_path) as f:
            kept = f.read().partition('\n' + BOOT_COST_HEADING)
        if kept[1]:
            lines.append(kept[1].lstrip('\n') + kept[2].rstrip('\n'))
    except FileNotFoundError:
        pass
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines))
    print('\n'.join(lines))


def main():
    if len(sys.argv) == 6 and sys.argv[1] == 'syscalls':
        count_syscalls(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == 'report':
        report(*sys.argv[2:])
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
