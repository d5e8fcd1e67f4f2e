#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark figures of scripts/bench beside their goals.

Reads, from the folder given: lib.N.json, db.N.json and next.N.json (Google Benchmark,
with repetitions; medians are used), instructions.txt, footprint.<arch>.txt,
stack.<arch>.txt and recorder.txt (microseconds per run on the emulated NAS).
Exits 1 when a goal is missed.
"""
import json
import os
import sys

UNIT = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}
FORBIDDEN = ('malloc', 'calloc', 'realloc', 'free', 'reallocarray', 'posix_memalign', 'aligned_alloc',
             'memalign', 'strdup', 'strndup')


def medians(folder, prefix):
    out = {}
    for name in sorted(os.listdir(folder)):
        if not (name.startswith(prefix + '.') and name.endswith('.json')):
            continue
        with open(os.path.join(folder, name)) as f:
            data = json.load(f)
        for b in data['benchmarks']:
            if b.get('aggregate_name', 'median') == 'median':
                out[b['run_name']] = b['real_time'] * UNIT[b['time_unit']]
                if b.get('label'):
                    out[b['run_name'] + '#label'] = b['label']
    return out


def fmt_time(seconds):
    for unit, scale in (('s', 1), ('ms', 1e-3), ('µs', 1e-6), ('ns', 1e-9)):
        if seconds >= scale:
            return f'{seconds / scale:.3g} {unit}'
    return f'{seconds / 1e-9:.3g} ns'


rows = []
missed = []
import_lists = []


def row(what, figure, goal='', ok=None):
    verdict = '' if ok is None else ('met' if ok else 'MISSED')
    if ok is False:
        missed.append(what)
    rows.append((what, figure, goal, verdict))


def main():
    d = sys.argv[1]
    lib = medians(d, 'lib')
    db = medians(d, 'db')

    row('check_input, per call', fmt_time(lib['BM_CheckInput']))
    lock = lib['BM_LockedListing'] - lib['BM_LockedListingFloor']
    row('change lock, per changing operation', f'{fmt_time(lock)} (inc_module_count {fmt_time(lib["BM_LockedListing"])}, '
        f'the same reads {fmt_time(lib["BM_LockedListingFloor"])})')
    per_item = {}
    for n in (100, 1000, 10000):
        per_item[n] = lib[f'BM_DoModule/{n}'] / n
        row(f'do_module, per item, module of {n:,}', fmt_time(per_item[n]))
    growth = per_item[10000] / per_item[100]
    row('do_module per item, 10,000 vs 100', f'{growth:.2f}x', '<= 1.3x', growth <= 1.3)
    for n in (1000, 10000):
        t, floor = lib[f'BM_Rebuild/{n}/real_time'], lib[f'BM_RebuildFloor/{n}/real_time']
        ratio = t / floor
        row(f'LIB_do_ctc, {n:,} items in 100 modules', f'{fmt_time(t)} (floor {fmt_time(floor)}) = {ratio:.2f}x',
            '<= 1.5x' if n == 10000 else '', ratio <= 1.5 if n == 10000 else None)
    t, floor = lib['BM_CrondAdd/real_time'], lib['BM_CrondAddFloor/real_time']
    ratio = t / floor
    row('LIB_CROND_ADD, 1 MB configuration', f'{fmt_time(t)} (floor {fmt_time(floor)}) = {ratio:.2f}x',
        '<= 1.2x', ratio <= 1.2)
    # The same operations from a program holding 1 GiB of touched memory.
    for op, what in ((0, 'LIB_do_ctc'), (1, 'job command'), (2, 'system() restart')):
        small, big = lib[f'BM_BigCaller/0/{op}/real_time'], lib[f'BM_BigCaller/1024/{op}/real_time']
        ratio = big / small
        library = op != 2
        row(f'{what}, from a caller holding 1 GiB', f'{fmt_time(big)} (small caller {fmt_time(small)}) = {ratio:.2f}x',
            '<= 1.2x' if library else '', ratio <= 1.2 if library else None)
    row('stand-in: load of 1 MB', fmt_time(db['BM_Load1MB']))
    row('stand-in: save of 1 MB', fmt_time(db['BM_Save1MB']))
    row('stand-in: save of 1 MB, nothing changed since the last', fmt_time(db['BM_SaveUnchanged1MB']))
    for n in (100, 1000, 10000):
        per_read = db[f'BM_ReadItemsInOrder/{n}'] / (6 * n)
        row(f'stand-in: positional read, {n:,} items', fmt_time(per_read), '< 1 µs', per_read < 1e-6)
        walk = db[f'BM_DirectWalk/{n}'] / (6 * n)
        row(f'direct pugixml walk, per node, {n:,} items', f'{fmt_time(walk)} (stand-in {per_read / walk:.2f}x)')

    # Instructions per read, stand-in and direct walk counted in one run.
    with open(os.path.join(d, 'walk.txt')) as f:
        for line in f:
            items, reads, walk = (int(v) for v in line.split())
            ratio = reads / walk
            row(f'instructions, stand-in read vs direct walk ({items:,} items)',
                f'{reads:,} vs {walk:,} = {ratio:.2f}x', '<= 1.5x', ratio <= 1.5)

    nxt = medians(d, 'next')
    for name in sorted(k for k in nxt if not k.endswith('#label')):
        label = nxt.get(name + '#label', name)
        if name.startswith('BM_NextCommand'):
            row(f'crondctl next --count 10000, {label}', fmt_time(nxt[name]), '< 50 ms', nxt[name] < 0.05)
        else:
            row(f'next runs search, 10,000 runs, {label}', fmt_time(nxt[name]))

    with open(os.path.join(d, 'instructions.txt')) as f:
        counts = {}
        for line in f:
            arch, op, size, n = line.split()
            counts.setdefault((op, size), {})[arch] = int(n)
    for (op, size), by_arch in counts.items():
        unit = {'check_input': 'per call', 'read': 'per read'}.get(op, 'per item')
        what = f'instructions, {op} {unit}' + ('' if op == 'check_input' else f' ({size} items)')
        shown = ', '.join(f'{name} {by_arch[key]:,}' for key, name in (('x86', 'x86-64'), ('armhf', 'armhf'))
                          if key in by_arch)
        row(what, shown)

    for arch in ('x86_64', 'armhf'):
        fp = {}
        with open(os.path.join(d, f'footprint.{arch}.txt')) as f:
            for line in f:
                key, _, value = line.rstrip('\n').partition(' ')
                fp[key] = value
        size = int(fp['size'])
        row(f'{arch}: stripped libcrond_schedule.so', f'{size:,} bytes ({size / 1024:.1f} KiB)',
            '< 32 KiB' if arch == 'armhf' else '', size < 32 * 1024 if arch == 'armhf' else None)
        needed = fp['needed'].split()
        row(f'{arch}: NEEDED', ' '.join(needed), 'libc, libxmldbc',
            sorted(needed) == ['libc.so.6', 'libxmldbc.so.1'])
        imports = fp['imports'].split()
        bad = [s for s in imports if s in FORBIDDEN or s.startswith(
            ('_Zn', '_Zd', '__cxa_allocate', '__cxa_throw', '__cxa_begin_catch', '__cxa_guard', '_Unwind', '__gxx'))]
        row(f'{arch}: imported symbols', f'{len(imports)}' + (', forbidden: ' + ' '.join(bad) if bad else ''),
            'no allocation, no exceptions', not bad)
        import_lists.append(f'{arch} imports: ' + ' '.join(imports))
        with open(os.path.join(d, f'stack.{arch}.txt')) as f:
            stacks = [line.split(' ', 2) for line in f if line.strip()]
        name, depth, path = max(stacks, key=lambda s: int(s[1]))
        row(f'{arch}: deepest stack of an operation', f'{int(depth):,} bytes ({name})', '< 8 KiB',
            int(depth) < 8192)
    row('heap use in the library\'s own code', '0 (no allocation function imported)', '0', True)

    # The recorder on the emulated NAS: microseconds per run of each way.
    recorder = os.path.join(d, 'recorder.txt')
    if os.path.exists(recorder):
        with open(recorder) as f:
            us = {name: int(n) for name, n in (line.split() for line in f if line.strip())}
        ms = lambda name: f'{us[name] / 1000:.0f} ms'
        row('recorder: what it adds to a job\'s start, armhf emulated NAS',
            f'{(us["recorded"] - us["plain"]) / 1000:.0f} ms (a job of "true" as crond starts it: '
            f'{ms("plain")} plain, {ms("recorded")} recorded)')
        row('recorder: its parts, armhf emulated NAS',
            f'crondctl --version {ms("version")}; the recorder run directly {ms("direct")}, '
            f'{ms("unrecorded")} with nothing recorded')

    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    header = ('figure', 'measured', 'goal', '')
    widths = [max(w, len(h)) for w, h in zip(widths, header)]
    for r in [header] + rows:
        print('  '.join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    print()
    for line in import_lists:
        print(line)
    if missed:
        print('\nmissed: ' + '; '.join(missed))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
