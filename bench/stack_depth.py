#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Deepest stack of each exported operation in the library's own frames.

Reads the call graphs that GCC writes with -fcallgraph-info=su (one .ci file
per object) and follows every call from each exported function.  Functions
outside the library (libc, the database client) count as 0 bytes: only the
library's own frames are measured.  Prints "NAME BYTES PATH" per export and
exits 1 on recursion or a frame of unbounded size.
"""
import re
import sys

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "((?:[^"\\]|\\.)*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
SIZE = re.compile(r'\\n(\d+) bytes \((static|dynamic|dynamic,bounded)\)')


def load(files):
    frames, kinds, calls = {}, {}, {}
    for path in files:
        with open(path) as f:
            text = f.read()
        for title, label in NODE.findall(text):
            m = SIZE.search(label)
            if m:
                frames[title] = int(m.group(1))
                kinds[title] = m.group(2)
        for src, dst in EDGE.findall(text):
            calls.setdefault(src, []).append(dst)
    return frames, kinds, calls


def resolve(name, frames):
    if name in frames:
        return name
    # A file-local title ("file.cpp:sym") may name a function that another
    # object defines under its plain symbol, and the other way round.
    plain = name.split(':')[-1]
    if plain in frames:
        return plain
    for title in frames:
        if title.split(':')[-1] == plain:
            return title
    return None


def deepest(name, frames, kinds, calls, stack):
    node = resolve(name, frames)
    if node is None:
        return 0, []
    if node in stack:
        raise SystemExit('recursion: ' + ' -> '.join(stack + [node]))
    # "dynamic,bounded" gives the bound; only an unbounded frame has no depth.
    if kinds[node] == 'dynamic':
        raise SystemExit(f'{node}: frame of unbounded size')
    best, best_path = 0, []
    for callee in calls.get(node, []):
        depth, path = deepest(callee, frames, kinds, calls, stack + [node])
        if depth > best:
            best, best_path = depth, path
    return frames[node] + best, [node] + best_path


def main():
    exports = [line.strip().rstrip(';') for line in open(sys.argv[1])
               if re.match(r'\s+\w+;', line)]
    frames, kinds, calls = load(sys.argv[2:])
    for name in exports:
        depth, path = deepest(name, frames, kinds, calls, [])
        shown = ' > '.join(p.split(':')[-1] for p in path)
        print(f'{name} {depth} {shown}')


if __name__ == '__main__':
    main()
