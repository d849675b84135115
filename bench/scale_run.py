#!/usr/bin/env python3
"""The whole program under an internet-facing firewall's load.

Starts the real program (offscreen, in a private settings folder) and sends
it, over loopback, one session (an open and its close) from each of
SOURCES distinct internet addresses at RATE datagrams a second. Reports the
longest gap between two status-line updates (from the trace the program
writes when SYSLOG_STATUS_TRACE names a file; the line is renewed every
300 ms, so a gap far above that is a frozen window), and the program's
resident memory when everything has been sent.

usage: scale_run.py PROGRAM [--sources N] [--rate N]
"""

import argparse
import os
import signal
import socket
import subprocess
import tempfile
import time

OPEN = ("<134>Dec 15 20:33:06 fw01 [2026-12-15 20:33:06] FW: CONN: prio=1 id=00600001 rev=1 "
        "event=conn_open action=open rule=wan_to_dmz conn=open connipproto=TCP connrecvif=wan "
        "connsrcip={src} connsrcport={port} conndestif=dmz conndestip=10.0.50.2 "
        "conndestport=443 connnewsrcip={src} connnewsrcport={port} "
        "connnewdestip=10.0.50.2 connnewdestport=443")
CLOSE = ("<134>Dec 15 20:33:07 fw01 [2026-12-15 20:33:07] FW: CONN: prio=1 id=00600005 rev=1 "
         "event=conn_close action=close rule=wan_to_dmz conn=close connipproto=TCP "
         "connrecvif=wan connsrcip={src} connsrcport={port} conndestif=dmz "
         "conndestip=10.0.50.2 conndestport=443 connnewsrcip={src} connnewsrcport={port} "
         "connnewdestip=10.0.50.2 connnewdestport=443 origsent={sent} termsent={received}")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_settings(folder, port):
    # The settings store of the program on this platform: an ini file per
    # user, the six values in one section named like the organisation;
    # spaces are written escaped, as the store writes them.
    directory = os.path.join(folder, "Local AppWizard-Generated Applications")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "syslog.conf"), "w") as ini:
        ini.write("[Local%20AppWizard-Generated%20Applications]\nPort={}\nSave%20log=0\nSave%20errors=0\nLife%20time=73\n"
                  "Buffer%20size=8192\nQueue%20length=200000\n".format(port))


def source_address(n):
    # Distinct public-looking addresses, 81.0.0.1 on.
    value = (81 << 24) + 1 + n
    return "{}.{}.{}.{}".format(value >> 24, (value >> 16) & 255, (value >> 8) & 255, value & 255)


def resident_kb(pid):
    with open("/proc/{}/status".format(pid)) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def longest_gap(trace_path):
    stamps = []
    with open(trace_path) as trace:
        for line in trace:
            stamps.append(int(line.split(" ", 1)[0]))
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    return (max(gaps) if gaps else 0), len(stamps), (stamps[-1] if stamps else 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--sources", type=int, default=200000)
    parser.add_argument("--rate", type=int, default=20000)
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)

    with tempfile.TemporaryDirectory() as folder:
        port = free_udp_port()
        write_settings(folder, port)
        trace = os.path.join(folder, "status.trace")
        # The saved statistics go to the private folder too, so that each
        # run starts empty and leaves the user's own file alone.
        environment = dict(os.environ, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder,
                           QT_QPA_PLATFORM="offscreen", SYSLOG_STATUS_TRACE=trace)
        program = subprocess.Popen([options.program], env=environment, cwd=folder)
        try:
            # Wait for the first status line: the window is up and the cycle runs.
            deadline = time.monotonic() + 20
            while (not os.path.exists(trace) or os.path.getsize(trace) == 0) and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            rss_start = resident_kb(program.pid)

            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            target = ("127.0.0.1", port)
            datagrams = []
            for n in range(options.sources):
                src = source_address(n)
                sourcePort = 1024 + n % 60000
                datagrams.append(OPEN.format(src=src, port=sourcePort).encode())
                datagrams.append(CLOSE.format(src=src, port=sourcePort, sent=400 + n % 4000,
                                              received=2000 + n % 40000).encode())
            # Paced in slices of 10 ms.
            per_slice = max(1, options.rate // 100)
            began = time.monotonic()
            for first in range(0, len(datagrams), per_slice):
                for datagram in datagrams[first:first + per_slice]:
                    sender.sendto(datagram, target)
                due = began + (first + per_slice) / options.rate
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
            sent_seconds = time.monotonic() - began
            time.sleep(2)  # the last cycles drain what is queued
            rss_end = resident_kb(program.pid)
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                program.kill()
        gap, lines, _ = longest_gap(trace)
        print("sent {} datagrams from {} sources in {:.1f} s ({:.0f}/s)".format(
            len(datagrams), options.sources, sent_seconds, len(datagrams) / sent_seconds))
        print("status lines: {}, longest gap between two: {} ms".format(lines, gap))
        print("resident memory: {:.1f} MB at start, {:.1f} MB at the end ({:.0f} bytes a source)"
              .format(rss_start / 1024, rss_end / 1024,
                      (rss_end - rss_start) * 1024 / options.sources))
        with open(trace) as lines_file:
            last = lines_file.read().splitlines()[-1:]
        if last:
            print("last status line:", last[0].split(" ", 1)[1])


if __name__ == "__main__":
    main()
