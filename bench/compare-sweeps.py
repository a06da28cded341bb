#!/usr/bin/env python3
"""Compares our results in two or more outputs of bench_remeshfeature run with ZP_REMESH_SWEEP=N.

    bench/compare-sweeps.py before.txt after.txt [another.txt ...]

For every scan and mode, each later file's irregular vertices (interior and border) and interior pairs less the
first file's, paired target by target, as mean +- standard error of the mean difference. A scan's counts move by
several vertices from one target to the next, so only a difference of about two standard errors or more tells
that one build is ahead; "same" marks identical results at every target."""
import re
import statistics
import sys

TARGET = re.compile(r'target\s+(\d+).*?ours\s+(\d+)/\s*(\d+)/\s*(\d+)/\s*(\d+)/\s*(\d+)')


def load(path):
    scan = mode = None
    runs = {}
    with open(path) as lines:
        for line in lines:
            heading = re.match(r'^([a-z0-9_-]+): \d+ triangles', line)
            if heading:
                scan = heading.group(1)
            elif 'quad-dominant' in line:
                mode = 'qd'
            elif line.strip() == 'pure quads':
                mode = 'pure'
            else:
                row = TARGET.search(line)
                if row and scan and mode:
                    target, interior, _, pairs, border, _ = map(int, row.groups())
                    runs.setdefault((scan, mode), {})[target] = (interior + border, pairs)
    return runs


def difference(base, other):
    targets = sorted(set(base) & set(other))
    if not targets:
        return '-'
    irregular = [other[t][0] - base[t][0] for t in targets]
    pairs = [other[t][1] - base[t][1] for t in targets]
    if not any(irregular) and not any(pairs):
        return 'same'
    error = statistics.stdev(irregular) / len(irregular) ** 0.5 if len(irregular) > 1 else float('nan')
    return 'irregular %+5.1f +- %3.1f  pairs %+4.1f' % (statistics.mean(irregular), error, statistics.mean(pairs))


def main(paths):
    if len(paths) < 2:
        sys.exit(__doc__)
    base = load(paths[0])
    others = [load(path) for path in paths[1:]]
    for key in base:
        cells = [difference(base[key], other[key]) if key in other else '-' for other in others]
        print('%-22s %-4s  %s' % (key[0], key[1], '  |  '.join('%-36s' % cell for cell in cells)))


if __name__ == '__main__':
    main(sys.argv[1:])
