#!/usr/bin/env python3
"""Why the receiver waited: its long waits for the processor, and who had it.

Losses at a small socket buffer come from the receiver thread not running
for a few milliseconds while datagrams keep arriving. This reads a trace of
the scheduler on the program's core and lists every wait of the receiver,
from its wake-up or its being preempted to its getting the processor again,
longer than a threshold,
with the tasks that ran in between and for how long, and then sums the
waited time by who ran. The program's own threads show under their thread
numbers; everything else (kernel threads, other processes) under its name.

Record the trace around a run on every core (the sender wakes the receiver
from its own core), as root; the program's threads are on CPU 1 in
bench/program/zero_loss.sh and the peer bench:

  perf record -e sched:sched_switch -e sched:sched_wakeup -a -o sched.data -- \\
      bench/program/zero_loss.sh -r 150000 -k 256 build/release/app/syslog
  bench/program/receiver_waits.py sched.data [--comm syslog] [--cpu 1] [--min-ms 0.5]

Each start of the program is a process of its own; its receiver is the
thread other than the main one that is woken most often.

usage: receiver_waits.py TRACE [--comm NAME] [--cpu N] [--min-ms MS]
"""

import argparse
import collections
import re
import subprocess
import sys

SAMPLE = re.compile(r"^\s*(?P<comm>.+?)\s+(?P<pid>-?\d+)/(?P<tid>\d+)\s+\[(?P<cpu>\d+)\]\s+"
                    r"(?P<time>\d+\.\d+):\s+(?P<event>sched:sched_\w+):\s+(?P<rest>.*)$")
WAKEUP = re.compile(r"comm=(?P<comm>.+?) pid=(?P<tid>\d+) ")
SWITCH = re.compile(r"prev_comm=(?P<prev_comm>.+?) prev_pid=(?P<prev>\d+) .*"
                    r"prev_state=(?P<prev_state>\S+) ==> "
                    r"next_comm=(?P<next_comm>.+?) next_pid=(?P<next>\d+)")


def read_events(trace):
    """(time, cpu, event, fields, pid, tid) for every scheduler event, in time order."""
    output = subprocess.run(
        ["perf", "script", "-i", trace, "-F", "comm,pid,tid,cpu,time,event,trace"],
        check=True, capture_output=True, text=True).stdout
    events = []
    for line in output.splitlines():
        match = SAMPLE.match(line)
        if not match:
            continue
        event = match["event"]
        wakeup = event.startswith("sched:sched_wakeup")
        fields = (WAKEUP if wakeup else SWITCH).search(match["rest"])
        if fields:
            events.append((float(match["time"]), int(match["cpu"]), "wakeup" if wakeup else "switch",
                           fields.groupdict(), int(match["pid"]), int(match["tid"])))
    events.sort(key=lambda e: e[0])
    return events


def find_receivers(events, comm):
    """The receiver thread of each process named `comm`: the thread other than
    the main one that is woken most often."""
    process_of = {}
    for _, _, _, _, pid, tid in events:
        if pid > 0:
            process_of[tid] = pid
    wakeups = collections.Counter()
    for _, _, kind, fields, _, _ in events:
        if kind == "wakeup" and fields["comm"] == comm:
            wakeups[int(fields["tid"])] += 1
    best = {}
    for tid, count in wakeups.items():
        pid = process_of.get(tid)
        if pid is None or pid == tid:
            continue
        if count > wakeups.get(best.get(pid, -1), 0):
            best[pid] = tid
    return set(best.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("trace")
    parser.add_argument("--comm", default="syslog", help="the program's name (default syslog)")
    parser.add_argument("--cpu", type=int, default=1, help="the program's core (default 1)")
    parser.add_argument("--min-ms", type=float, default=0.5,
                        help="list waits longer than this (default 0.5 ms)")
    args = parser.parse_args()

    events = read_events(args.trace)
    receivers = find_receivers(events, args.comm)
    if not receivers:
        sys.exit(f"receiver_waits.py: no thread of {args.comm!r} is woken in {args.trace}")

    def who(name, tid):
        if tid in receivers:
            return f"{name} receiver {tid}"
        if tid == 0:
            return "idle"
        return f"{name} {tid}" if name == args.comm else name

    # A receiver waits for the core from a wake-up that finds it off the
    # core, or from being taken off it while it could still run (prev_state
    # R: preempted), until it is switched in again.
    current = ("idle", None)  # the task on the core since the last switch
    waiting = {}  # receiver tid -> (since, how, [(who, from)] of the tasks on the core since)
    waited_by = collections.Counter()
    listed = 0
    for time, cpu, kind, fields, _, _ in events:
        if kind == "wakeup":
            tid = int(fields["tid"])
            if tid in receivers and tid not in waiting and tid != current[1]:
                waiting[tid] = (time, "woken", [(current[0], time)])
            continue
        if cpu != args.cpu:
            continue
        prev, nxt = int(fields["prev"]), int(fields["next"])
        current = (who(fields["next_comm"], nxt), nxt)
        if prev in receivers and fields["prev_state"].startswith("R") and prev not in waiting:
            waiting[prev] = (time, "preempted", [(current[0], time)])
            continue
        for tid, (since, how, spans) in list(waiting.items()):
            if nxt != tid:
                spans.append((current[0], time))
                continue
            del waiting[tid]
            wait_ms = (time - since) * 1e3
            if wait_ms <= args.min_ms:
                continue
            listed += 1
            ends = [start for _, start in spans[1:]] + [time]
            held = [(name, (end - start) * 1e3) for (name, start), end in zip(spans, ends)]
            text = ", ".join(f"{name} {ms:.2f} ms" for name, ms in held if ms >= 0.005)
            print(f"{since:.6f}  receiver {tid} {how}, waited {wait_ms:.2f} ms: {text}")
            for name, ms in held:
                waited_by[name] += ms
    print(f"\n{listed} waits over {args.min_ms} ms in {len(receivers)} run(s); "
          "waited time by what held the core:")
    for name, ms in waited_by.most_common():
        print(f"  {ms:9.2f} ms  {name}")


if __name__ == "__main__":
    main()
