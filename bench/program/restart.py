#!/usr/bin/env python3
"""A restart of the real program over a large statistics file, and what it costs.

    bench/program/restart.py [--records 100000,1000000,2000000] [--seconds 5]
                             [--rate 100000] [--before PROGRAM] BUILD

For each record count it first makes a statistics file of that many
client records by flooding the program of BUILD (flood_sender, one pair of
an open and its close per forged source), ends it with SIGTERM, and keeps
the file. Then, for the program of BUILD (and the program given with
--before, e.g. a build of main, the same way), it restarts over a copy of
the file and reports:

  - start to listening (the socket in /proc/net/udp), to the first status
    line, and to the end of the load (the first line without " Loading:");
  - sessions counted out of those sent: from the moment the socket opens,
    --seconds of pairs at --rate datagrams a second, new sources each (the
    Sessions figure of the last status line less that of the first line
    after the load; dropped events as the line ends them);
  - SIGTERM to exit once everything is counted, and the file's size;
  - a second restart ended by SIGTERM 0.3 s after listening, during the
    load: how long the end took, and whether the file stayed as it was;
  - with SYSLOG_SAVE_SECONDS (honoured by builds that have it), the periodic
    save: the longest gap between status lines from 10 s before it to 5 s
    after, and the resident memory before and after it.

The program runs offscreen on CPU 1 with private settings and data folders
(Queue length 1,000,000, Buffer size 8,192 KiB, Save log off), the sender on
CPU 0. As root, net.core.rmem_max is raised to 8 MiB for the run and put
back. The build needs the targets syslog, flood_sender (-DSYSLOG_WITH_BENCH=ON).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SETTINGS_FOLDER = "Local AppWizard-Generated Applications"
RMEM = 8 * 1024 * 1024


def udp_queue(port):
    """The receive queue of the socket on `port`, or None when there is none."""
    suffix = ":%04X" % port
    for name in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(name) as table:
                for line in table.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(suffix):
                        return int(fields[4].split(":")[1], 16)
        except OSError:
            pass
    return None


def free_port():
    port = 29000 + os.getpid() % 2000
    while udp_queue(port) is not None:
        port += 1
    return port


def pinned(cpu):
    return ["taskset", "-c", str(cpu)] if os.cpu_count() and os.cpu_count() >= 2 else []


class Run:
    """One start of the program in a folder of its own."""

    def __init__(self, program, folder, port, extra_env=None):
        self.folder = folder
        self.port = port
        conf = os.path.join(folder, "config", SETTINGS_FOLDER)
        os.makedirs(conf, exist_ok=True)
        os.makedirs(os.path.join(folder, "data"), exist_ok=True)
        with open(os.path.join(conf, "syslog.conf"), "w") as settings:
            settings.write(
                "[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=0\n"
                "Save%%20errors=0\nLife%%20time=73\nBuffer%%20size=8192\n"
                "Queue%%20length=1000000\nClient%%20limit=0\n" % port)
        self.trace = os.path.join(folder, "status.trace")
        if os.path.exists(self.trace):
            os.unlink(self.trace)
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"), QT_QPA_PLATFORM="offscreen",
                   SYSLOG_STATUS_TRACE=self.trace)
        env.update(extra_env or {})
        self.stderr = open(os.path.join(folder, "stderr"), "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen(pinned(1) + [program], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)

    def data_file(self):
        return os.path.join(self.folder, "data", SETTINGS_FOLDER, "syslog", "statistics.dat")

    def lines(self):
        """The status lines so far: (monotonic seconds, text)."""
        result = []
        try:
            with open(self.trace, errors="replace") as trace:
                for line in trace:
                    stamp, _, text = line.rstrip("\n").partition(" ")
                    if stamp.isdigit():
                        result.append((int(stamp) / 1000.0, text))
        except OSError:
            pass
        return result

    def wait_listening(self, limit=60):
        while time.monotonic() - self.started < limit:
            if udp_queue(self.port) is not None:
                return time.monotonic()
            if self.process.poll() is not None:
                break
            time.sleep(0.005)
        raise RuntimeError("the program did not listen on %d" % self.port)

    def wait_quiet(self, limit=300):
        """Until the socket and the queue are empty over a few lines."""
        quiet = 0
        end = time.monotonic() + limit
        while time.monotonic() < end and self.process.poll() is None:
            lines = self.lines()
            if (udp_queue(self.port) or 0) == 0 and lines and "Loading:" not in lines[-1][1] \
                    and "Queue: 0 /" in lines[-1][1]:
                quiet += 1
                if quiet >= 6:
                    return
            else:
                quiet = 0
            time.sleep(0.25)

    def stop(self, limit=300):
        """SIGTERM; returns (seconds to exit, exit status)."""
        began = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.stderr.close()
        return time.monotonic() - began, status


def sender(build, port, first, sources, rate):
    return subprocess.Popen(
        pinned(0) + [os.path.join(build, "bench/program/flood_sender"), "--first", str(first),
                     "--sources", str(sources), "--rate", str(rate), "--genuine", "0",
                     str(port)], stdout=subprocess.DEVNULL)


def sessions_of(text):
    match = re.search(r"Sessions: (-?\d+)", text)
    return int(match.group(1)) if match else 0


def dropped_of(text):
    match = re.search(r"Dropped: (\d+)", text)
    return int(match.group(1)) if match else 0


def resident_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def make_file(build, folder, port, records):
    run = Run(os.path.join(build, "app/syslog"), folder, port)
    run.wait_listening()
    flood = sender(build, port, 0, records, 200000)
    flood.wait()
    run.wait_quiet()
    run.stop()
    return run.data_file()


def restart(program, build, folder, port, source, records, args, save_seconds):
    """One measured restart over a copy of `source`."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "data", SETTINGS_FOLDER, "syslog"))
    env = {"SYSLOG_SAVE_SECONDS": str(save_seconds)} if save_seconds else {}
    # The copy goes where the run looks for it, before the run starts.
    target = os.path.join(folder, "data", SETTINGS_FOLDER, "syslog", "statistics.dat")
    shutil.copyfile(source, target)
    run = Run(program, folder, port, env)
    listening = run.wait_listening()
    sessions = int(args.rate * args.seconds / 2)
    flood = sender(build, port, records + 1000, sessions, args.rate)
    # The end of the load: the first line without " Loading:".
    loaded = None
    while loaded is None and time.monotonic() - run.started < 300:
        for stamp, text in run.lines():
            if "Loading:" not in text:
                loaded = (stamp, text)
                break
        time.sleep(0.01)
    flood.wait()
    run.wait_quiet()
    lines = run.lines()
    result = {
        "listen": listening - run.started,
        "first_line": lines[0][0] - run.started if lines else float("nan"),
        "loaded": loaded[0] - run.started if loaded else float("nan"),
        "sent": sessions,
        "counted": sessions_of(lines[-1][1]) - sessions_of(loaded[1]) if loaded else 0,
        "dropped": dropped_of(lines[-1][1]),
        "size": os.path.getsize(source),
    }
    if save_seconds:
        data = run.data_file()
        before = os.path.getmtime(data)
        rss_before = resident_kb(run.process.pid)
        deadline = time.monotonic() + save_seconds + 60
        while os.path.getmtime(data) == before and time.monotonic() < deadline:
            time.sleep(0.05)
        saved_at = time.monotonic()
        time.sleep(5)
        rss_after = resident_kb(run.process.pid)
        stamps = [stamp for stamp, _ in run.lines() if saved_at - 10 <= stamp <= saved_at + 5]
        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
        result["save_gap"] = max(gaps) if gaps else float("nan")
        result["rss_before"] = rss_before / 1024
        result["rss_after"] = rss_after / 1024
    result["stop"], result["status"] = run.stop()

    # A second restart, ended during the load.
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "data", SETTINGS_FOLDER, "syslog"))
    shutil.copyfile(source, target)
    with open(target, "rb") as original:
        original_bytes = original.read()
    run = Run(program, folder, port)
    run.wait_listening()
    time.sleep(0.3)
    result["stop_in_load"], result["status_in_load"] = run.stop()
    with open(target, "rb") as after:
        result["file_kept"] = after.read() == original_bytes
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--records", default="100000,1000000,2000000")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rate", type=int, default=100000)
    parser.add_argument("--before", help="a program to measure the same way (e.g. main's)")
    parser.add_argument("--save-seconds", type=int, default=25)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    build = os.path.realpath(args.build)
    programs = [("after", os.path.join(build, "app/syslog"))]
    if args.before:
        programs.insert(0, ("before", os.path.realpath(args.before)))

    rmem_old = int(open("/proc/sys/net/core/rmem_max").read())
    raised = False
    if rmem_old < RMEM:
        try:
            with open("/proc/sys/net/core/rmem_max", "w") as rmem:
                rmem.write(str(RMEM))
            raised = True
        except OSError:
            print("restart.py: net.core.rmem_max is %d; the socket buffer is capped" % rmem_old,
                  file=sys.stderr)
    top = tempfile.mkdtemp(prefix="syslog-restart-")
    try:
        for records in [int(n) for n in args.records.split(",")]:
            port = free_port()
            source = make_file(build, os.path.join(top, "make-%d" % records), port, records)
            for name, program in programs:
                # Only this build can be told to save sooner than in ten minutes.
                r = restart(program, build, os.path.join(top, "%s-%d" % (name, records)), port,
                            source, records, args, args.save_seconds if name == "after" else 0)
                print("%s %9d records, file %.1f MB: listening %.2f s, first line %.2f s, "
                      "loaded %.2f s; sessions %d of %d counted, dropped %d; SIGTERM to exit "
                      "%.2f s (status %d); SIGTERM during the load: exit %.2f s (status %d), "
                      "file %s" % (
                          name, records, r["size"] / 1e6, r["listen"], r["first_line"],
                          r["loaded"], r["counted"], r["sent"], r["dropped"], r["stop"],
                          r["status"], r["stop_in_load"], r["status_in_load"],
                          "unchanged" if r["file_kept"] else "CHANGED"), flush=True)
                if "save_gap" in r:
                    print("%s %9d records: periodic save: longest status gap %.0f ms; "
                          "resident %.0f MiB before, %.0f MiB 5 s after" % (
                              name, records, r["save_gap"] * 1000, r["rss_before"],
                              r["rss_after"]), flush=True)
    finally:
        if raised:
            with open("/proc/sys/net/core/rmem_max", "w") as rmem:
                rmem.write(str(rmem_old))
        if args.keep:
            print("run folders kept: " + top)
        else:
            shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
