#!/usr/bin/env python3
"""Runs a command in a process group of its own and samples its process tree every 10 ms:

    bench/tree_peak.py [--guard MB] COMMAND...

Prints on standard error one line: "wall S status N tree MB" and each process name's largest
resident memory ("quorvel MB exiftool MB kv_decoder MB"), the tree's being the largest sum of
resident memory at one sample (pages shared between processes counted in each). With --guard,
the tree is killed once it holds more than MB (status "killed")."""
import os
import signal
import subprocess
import sys
import time


def children(pid):
    found = []
    try:
        for task in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def resident(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            fields = dict(line.split(':', 1) for line in f if ':' in line)
        return fields['Name'].strip(), int(fields.get('VmRSS', '0 kB').split()[0]) // 1024
    except (OSError, KeyError, ValueError):
        return None, 0


def main():
    args = sys.argv[1:]
    guard = None
    if args[:1] == ['--guard']:
        guard, args = int(args[1]), args[2:]
    start = time.time()
    process = subprocess.Popen(args, start_new_session=True)
    tree, peaks, killed = 0, {}, False
    while process.poll() is None:
        total, todo, seen = 0, [process.pid], set()
        while todo:
            pid = todo.pop()
            if pid in seen:
                continue
            seen.add(pid)
            name, mb = resident(pid)
            if name:
                total += mb
                peaks[name] = max(peaks.get(name, 0), mb)
            todo += children(pid)
        tree = max(tree, total)
        if guard and total > guard and not killed:
            os.killpg(process.pid, signal.SIGKILL)
            killed = True
        time.sleep(0.01)
    status = 'killed' if killed else str(process.returncode)
    names = ' '.join('%s %d' % (name, mb) for name, mb in sorted(peaks.items()))
    print('wall %.1f status %s tree %d %s' % (time.time() - start, status, tree, names),
          file=sys.stderr)


main()
