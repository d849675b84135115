#!/usr/bin/env bash
# The real program inside a memory limit, flooded with forged client
# addresses, and what the client budget made of it:
#   bench/program/flood.sh [-m SIZE] [-n SOURCES] [-r RATE] [--opens-only]
#                          [-g GENUINE] [-s SESSIONS] [-l LIMIT] [--web] [--keep] <build dir>
#     -m SIZE       memory limit of the program's control group (default 2G;
#                   K, M, G, T are powers of 1024; 0 or "none" for no limit)
#     -n SOURCES    forged client addresses (default 4,000,000)
#     -r RATE       new forged sources a second (default 100,000): with
#                   pairs (an open and its close) 2 x RATE datagrams a
#                   second, with --opens-only RATE
#     --opens-only  one open per forged source and no close
#     -g GENUINE    genuine clients after the flood (default 200), from
#                   10.99.0.1 on, each with -s SESSIONS sessions (default 10)
#                   of 10,000 bytes each way: 160,000 bits a session
#     -l LIMIT      the "Client limit" setting (default 0: automatic, a
#                   quarter of the memory the program may use at 1,024
#                   bytes a record)
#     --web         turn the web view on (--web on a free loopback port) and
#                   poll what its page shows every second during the flood:
#                   /api/status, then /api/graph.png at 906 x 300, then the
#                   first 40 rows of /api/table; says how many polls were
#                   answered and the longest one
#     --keep        keep the run's folder (settings, trace, statistics)
# The build needs the targets syslog, flood_sender and stats_dump
# (-DSYSLOG_WITH_BENCH=ON).
#
# As root it makes a child control group of its own (cgroup v1 memory
# controller, or cgroup v2 with memory.max), sets the limit, starts the
# program in it and removes the group at the end, also on errors; without
# root, or without a memory controller, it says so and runs without a
# limit. The program runs offscreen on CPU 1 with private settings and data
# folders: a free port, Save log off, Queue length 1,000,000, Buffer size
# 8,192 KiB (net.core.rmem_max raised for the run), and "Firewalls" set to
# 127.0.0.1, so that a stream of 2,000 datagrams sent first from 127.0.0.2
# is refused. The senders run on CPU 0. After the flood and the genuine
# clients it waits for the socket and the queue to empty, ends the program
# with SIGTERM and reads the figures it writes (SYSLOG_STATUS_FILE), its
# status-line trace (SYSLOG_STATUS_TRACE) and its saved statistics.
#
# It prints, for example (4,000,000 pairs in 2 GiB on a busy 2-core machine):
#   limit: 2.00 GiB (cgroup v1 /sys/fs/cgroup/memory/.../syslog-flood-24537-21699); automatic client limit 524,288 records
#   sent: 8,000,000 forged datagrams from 4,000,000 sources in 71.695 s (111,584/s), 4,000 genuine datagrams (200 clients x 10 sessions), 2,000 from 127.0.0.2
#   memory: VmHWM 379.1 MiB before SIGTERM, 430.7 MiB at the last sample; cgroup peak 472.3 MiB (23.1% of the limit)
#   killed: no (exit status 0; oom_kill 0, limit hit 0 times); the end took 1.4 s after SIGTERM
#   records 524,232, evicted 3,475,968, refused 2,000 (of 2,000 sent from 127.0.0.2)
#   genuine: 200 records of 200, 2,000 sessions counted of 2,000 sent (320,000,000 bits)
#   sessions 4,002,000 (expected 4,002,000), lost 0, unknown 0, dropped 0 (socket 0, queue 0); queue peak 84398
#   status lines 255 over 76.2 s; longest gap 392 ms (at 6.9 s); gaps over 1 s: 0; records stayed below 1,000,000 (at most 526,032); last line 154 ms before SIGTERM
# "limit hit" is the group's failcnt (v1) or its "max" events (v2); the
# genuine sessions are the 10.99.0.0/16 records' bits in the saved
# statistics (stats_dump) over 160,000; "the last sample" is VmHWM taken
# while the program ends, which includes its final save.
# The records in the status-line trace are taken as Sessions - Evicted
# (every forged source's first event makes a record; the trace does not
# show the records themselves).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=bench/program/loopback_setup.sh
. "$here/loopback_setup.sh"

usage() {
  sed -n '/^#   bench\/program\/flood.sh/,/--keep  /p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

memory=2G sources=4000000 rate=100000 opens_only=0 genuine=200 sessions=10 client_limit=0 keep=0
web=0
while [ $# -gt 0 ]; do
  case $1 in
    -m) memory=${2:?}; shift 2 ;;
    -n) sources=${2:?}; shift 2 ;;
    -r) rate=${2:?}; shift 2 ;;
    -g) genuine=${2:?}; shift 2 ;;
    -s) sessions=${2:?}; shift 2 ;;
    -l) client_limit=${2:?}; shift 2 ;;
    --opens-only) opens_only=1; shift ;;
    --keep) keep=1; shift ;;
    --web) web=1; shift ;;
    -h | --help) usage ;;
    -*) echo "flood.sh: unknown option $1" >&2; usage ;;
    *) [ -z "${build:-}" ] || usage; build=$(realpath "$1"); shift ;;
  esac
done
[ -n "${build:-}" ] || usage
for number in "$sources" "$rate" "$genuine" "$sessions" "$client_limit"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "flood.sh: not a number: $number" >&2; exit 2; }
done

# Bytes of a size such as 2G, 512M or 1048576; 0 for none.
bytes_of() {
  local text=${1^^} factor=1
  case $text in NONE | 0) echo 0; return ;; esac
  case $text in
    *K) factor=1024 ;; *M) factor=$((1024 ** 2)) ;; *G) factor=$((1024 ** 3)) ;;
    *T) factor=$((1024 ** 4)) ;;
  esac
  text=${text%[KMGT]}
  [[ $text =~ ^[0-9]+$ ]] || { echo "flood.sh: not a size: $1" >&2; exit 2; }
  echo $((text * factor))
}
limit_bytes=$(bytes_of "$memory")

program=$build/app/syslog
sender=$build/bench/program/flood_sender
dumper=$build/bench/program/stats_dump
for exe in "$program" "$sender" "$dumper"; do
  [ -x "$exe" ] || { echo "flood.sh: build $exe first" >&2; exit 1; }
done

# Digits in groups of three: 4,000,000.
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

run=$(mktemp -d /tmp/syslog-flood-XXXXXX)
cgroup='' cgroup_kind='' pid='' sender_pid=''
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$sender_pid" ]; then kill "$sender_pid" 2>/dev/null || true; fi
  if [ -n "${poller_pid:-}" ]; then kill "$poller_pid" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$cgroup" ]; then
    # The group is empty once the program's exit is complete; that may take
    # a moment after wait returns.
    for _ in $(seq 50); do rmdir "$cgroup" 2>/dev/null && break; sleep 0.1; done
    [ ! -d "$cgroup" ] || echo "flood.sh: could not remove the control group $cgroup" >&2
  fi
  restore_rmem_max
  if [ "$keep" = 1 ]; then echo "run folder kept: $run"; else rm -rf "$run"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The control group -------------------------------------------------
# This shell's own group in a hierarchy: the path after the controllers
# field of /proc/self/cgroup for the line that matches.
own_group() { awk -F: -v want="$1" '$2 ~ want { print $3; exit }' /proc/self/cgroup; }
# The smallest limit in `file` from `folder` up to `mount`, for the
# automatic client limit the program will compute.
smallest_limit_up() {
  local folder=$1 mount=$2 file=$3 smallest=0 value
  while :; do
    value=$(cat "$folder/$file" 2>/dev/null || true)
    if [[ $value =~ ^[0-9]+$ ]] && [ "$value" -gt 0 ] && [ "$value" -lt $((1 << 62)) ]; then
      if [ "$smallest" = 0 ] || [ "$value" -lt "$smallest" ]; then smallest=$value; fi
    fi
    [ "$folder" = "$mount" ] && break
    folder=$(dirname "$folder")
  done
  echo "$smallest"
}
name=syslog-flood-$$-$RANDOM
inherited_limit=0
if [ "$limit_bytes" -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "flood.sh: not root: no control group can be made; the program runs without a memory limit" >&2
  elif [ -f /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then
    mount=/sys/fs/cgroup/memory
    parent=$mount$(own_group '(^|,)memory(,|$)')
    [ -d "$parent" ] || parent=$mount
    # A child of this shell's own group, so that whatever limits and counts
    # that group is not escaped.
    if mkdir "$parent/$name" 2>/dev/null; then
      cgroup=$parent/$name cgroup_kind=v1
      echo "$limit_bytes" >"$cgroup/memory.limit_in_bytes"
      # Without swap accounting the file is missing; with it, swap would
      # otherwise let the program outgrow the limit.
      echo "$limit_bytes" >"$cgroup/memory.memsw.limit_in_bytes" 2>/dev/null || true
      inherited_limit=$(smallest_limit_up "$parent" "$mount" memory.limit_in_bytes)
    fi
  elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    mount=/sys/fs/cgroup
    own=$mount$(awk -F: '$1 == "0" { print $3; exit }' /proc/self/cgroup)
    # cgroup v2 lets a group with processes in it hand controllers to its
    # children only at the root, so the child goes under this shell's group
    # when memory is handed down there, and under the root otherwise.
    parent=$mount
    if grep -qw memory "$own/cgroup.subtree_control" 2>/dev/null; then parent=$own; fi
    if grep -qw memory "$parent/cgroup.subtree_control" 2>/dev/null ||
      echo +memory >"$parent/cgroup.subtree_control" 2>/dev/null; then
      if mkdir "$parent/$name" 2>/dev/null; then
        cgroup=$parent/$name cgroup_kind=v2
        echo "$limit_bytes" >"$cgroup/memory.max"
        echo 0 >"$cgroup/memory.swap.max" 2>/dev/null || true
        inherited_limit=$(smallest_limit_up "$parent" "$mount" memory.max)
      fi
    fi
  fi
  if [ "$(id -u)" = 0 ] && [ -z "$cgroup" ]; then
    echo "flood.sh: no memory controller to make a group in; the program runs without a memory limit" >&2
  fi
fi
[ -n "$cgroup" ] || limit_bytes=0

# The memory the program may use, as it computes it: the physical memory,
# bounded by every limit on its group and above.
usable=$(($(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) * 1024))
for bound in "$limit_bytes" "$inherited_limit"; do
  if [ "$bound" -gt 0 ] && [ "$bound" -lt "$usable" ]; then usable=$bound; fi
done
if [ -z "$cgroup" ]; then
  own_limit=$(smallest_limit_up "/sys/fs/cgroup/memory$(own_group '(^|,)memory(,|$)')" \
    /sys/fs/cgroup/memory memory.limit_in_bytes 2>/dev/null || echo 0)
  if [ "$own_limit" -gt 0 ] && [ "$own_limit" -lt "$usable" ]; then usable=$own_limit; fi
fi
automatic=$((usable / 4 / 1024))
[ "$automatic" -ge 1000 ] || automatic=1000

# --- Settings and start ------------------------------------------------
raise_rmem_max 8388608 flood.sh
socket_line() {
  local line
  line=$(awk -v p="$(printf ':%04X' "$1")" '$2 ~ p"$" { split($5, q, ":"); print q[2], $NF; exit }' \
    /proc/net/udp /proc/net/udp6)
  [ -n "$line" ] || return 0
  set -- $line
  echo "$((16#$1)) $2"
}
port=$((29800 + RANDOM % 2000))
while [ -n "$(socket_line "$port")" ]; do port=$((port + 1)); done

conf="$run/config/Local AppWizard-Generated Applications"
mkdir -p "$conf" "$run/data"
printf '[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=0\nSave%%20errors=0\nLife%%20time=73\nBuffer%%20size=8192\nQueue%%20length=1000000\nClient%%20limit=%d\nFirewalls=127.0.0.1\n' \
  "$port" "$client_limit" >"$conf/syslog.conf"
trace=$run/status.trace figures=$run/figures
web_args=()
if [ "$web" = 1 ]; then
  web_port=$((31800 + RANDOM % 2000))
  while ss -ltn "( sport = :$web_port )" 2>/dev/null | grep -q LISTEN; do web_port=$((web_port + 1)); done
  web_args=(--web "127.0.0.1:$web_port")
fi

(
  if [ -n "$cgroup" ]; then echo "$BASHPID" >"$cgroup/cgroup.procs"; fi
  cd "$run"
  HOME=$run XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data QT_QPA_PLATFORM=offscreen \
    SYSLOG_STATUS_TRACE=$trace SYSLOG_STATUS_FILE=$figures \
    exec "${pin_program[@]}" "$program" "${web_args[@]}" >"$run/stdout" 2>"$run/stderr"
) &
pid=$!

alive() { [ -r "/proc/$pid/stat" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status" 2>/dev/null || true; }
# Memory samples, taken while waiting: the high-water mark of the resident
# memory as the process reports it, and the group's own count.
hwm_kb=0 cgroup_max=0
sample() {
  local value
  value=$(status_kb VmHWM)
  if [ -n "$value" ]; then hwm_kb=$value; fi
  if [ -n "$cgroup" ]; then
    if [ "$cgroup_kind" = v1 ]; then
      value=$(cat "$cgroup/memory.usage_in_bytes" 2>/dev/null || echo 0)
    else
      value=$(cat "$cgroup/memory.current" 2>/dev/null || echo 0)
    fi
    if [ "$value" -gt "$cgroup_max" ]; then cgroup_max=$value; fi
  fi
}

for _ in $(seq 400); do
  [ -n "$(socket_line "$port")" ] && [ -s "$trace" ] && break
  alive || break
  sleep 0.05
done
if ! alive || [ -z "$(socket_line "$port")" ]; then
  echo "flood.sh: the program did not start listening on port $port" >&2
  cat "$run/stderr" >&2
  exit 1
fi

# Runs a sender on CPU 0 while the program is watched (its output goes to
# the file `out`); a program that dies ends the sender, which would
# otherwise send into nothing.
send() {
  local out=$1
  shift
  "${pin_sender[@]}" "$sender" "$@" "$port" >"$out" &
  sender_pid=$!
  while kill -0 "$sender_pid" 2>/dev/null; do
    sample
    if ! alive; then kill "$sender_pid" 2>/dev/null || true; fi
    sleep 0.5
  done
  wait "$sender_pid" || true
  sender_pid=
}
send "$run/refused.out" --from 127.0.0.2 --sources 1000 --rate 2000
refused_sent=$(sed -n 's/.*flood_sent=\([0-9]*\).*/\1/p' "$run/refused.out")
per_source=2
extra=()
if [ "$opens_only" = 1 ]; then per_source=1 extra=(--opens-only); fi
# The page's poll: one client asking for what the page shows, every second,
# on CPU 0 beside the sender; each line of polls.out is the milliseconds a
# poll took and whether all three answers came.
poller_pid=''
if [ "$web" = 1 ]; then
  (
    base="http://127.0.0.1:$web_port"
    while :; do
      start=$(date +%s%N)
      ok=1
      for path in /api/status "/api/graph.png?width=906&height=300" "/api/table?view=ports&limit=40"; do
        curl -sf -o /dev/null --max-time 10 "$base$path" || ok=0
      done
      echo "$((($(date +%s%N) - start) / 1000000)) $ok"
      sleep 1
    done
  ) >"$run/polls.out" 2>/dev/null &
  poller_pid=$!
fi
send "$run/flood.out" --sources "$sources" --rate $((rate * per_source)) "${extra[@]}" \
  --genuine "$genuine" --sessions "$sessions"
if [ -n "$poller_pid" ]; then
  kill "$poller_pid" 2>/dev/null || true
  wait "$poller_pid" 2>/dev/null || true
  poller_pid=''
fi
value_of() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$run/flood.out"; }

# Waits until the socket and the queue are empty and the status line has
# been renewed a few times since.
quiet=0
for _ in $(seq 1200); do
  alive || break
  sample
  read -r rx _ <<<"$(socket_line "$port")"
  if [ "${rx:-0}" -eq 0 ] && tail -n 1 "$trace" | grep -q 'Queue: 0 /'; then
    quiet=$((quiet + 1))
    [ "$quiet" -ge 6 ] && break
  else
    quiet=0
  fi
  sleep 0.25
done
sample
hwm_before_kb=$hwm_kb
last_line_age=$(awk -v now="$EPOCHREALTIME" -v then="$(date -r "$trace" +%s.%N)" \
  'BEGIN { age = (now - then) * 1000; printf "%.0f", (age > 0 ? age : 0) }')

# --- The end -----------------------------------------------------------
status=
stop_began=$EPOCHREALTIME
if alive; then
  kill -TERM "$pid"
  for _ in $(seq 1200); do
    alive || break
    sample
    sleep 0.25
  done
  if alive; then
    echo "flood.sh: the program did not end within 300 s of SIGTERM; killed" >&2
    kill -KILL "$pid"
  fi
fi
stop_seconds=$(awk -v a="$stop_began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
wait "$pid" && status=0 || status=$?
pid=

cgroup_peak='' oom_kills='' limit_hits=''
if [ "$cgroup_kind" = v1 ]; then
  cgroup_peak=$(cat "$cgroup/memory.max_usage_in_bytes")
  oom_kills=$(awk '$1 == "oom_kill" { print $2 }' "$cgroup/memory.oom_control")
  limit_hits=$(cat "$cgroup/memory.failcnt")
elif [ "$cgroup_kind" = v2 ]; then
  cgroup_peak=$(cat "$cgroup/memory.peak" 2>/dev/null || echo "$cgroup_max")
  oom_kills=$(awk '$1 == "oom_kill" { print $2 }' "$cgroup/memory.events")
  limit_hits=$(awk '$1 == "max" { print $2 }' "$cgroup/memory.events")
fi

# --- The report --------------------------------------------------------
figure() { sed -n "s/^$1=//p" "$figures" 2>/dev/null; }
if [ "$limit_bytes" -gt 0 ]; then
  echo "limit: $(awk -v b="$limit_bytes" 'BEGIN { printf "%.2f GiB", b / 2^30 }') (cgroup $cgroup_kind $cgroup);" \
    "automatic client limit $(grouped "$automatic") records"
else
  echo "limit: none; automatic client limit $(grouped "$automatic") records" \
    "(from $(mib "$usable") the program may use)"
fi
[ "$client_limit" = 0 ] || echo "client limit set: $(grouped "$client_limit") records"
flood_sent=$(value_of flood_sent)
echo "sent: $(grouped "${flood_sent:-0}") forged datagrams from $(grouped "$sources") sources" \
  "in $(value_of flood_seconds) s ($(grouped "$(value_of flood_rate)")/s)," \
  "$(grouped "$(value_of genuine_sent)") genuine datagrams ($genuine clients x $sessions sessions)," \
  "$(grouped "${refused_sent:-0}") from 127.0.0.2"
peak_text=
if [ -n "$cgroup_peak" ]; then
  peak_text="; cgroup peak $(mib "$cgroup_peak") ($(awk -v p="$cgroup_peak" -v l="$limit_bytes" \
    'BEGIN { printf "%.1f", p * 100 / l }')% of the limit)"
fi
echo "memory: VmHWM $(mib $((hwm_before_kb * 1024))) before SIGTERM, $(mib $((hwm_kb * 1024)))" \
  "at the last sample${peak_text}"
killed=no
if [ "$status" = 137 ] || [ "${oom_kills:-0}" -gt 0 ]; then killed=YES; fi
echo "killed: $killed (exit status $status${oom_kills:+; oom_kill $oom_kills, limit hit $limit_hits times});" \
  "the end took $stop_seconds s after SIGTERM"
if [ -s "$figures" ]; then
  echo "records $(grouped "$(figure records)"), evicted $(grouped "$(figure evicted)")," \
    "refused $(grouped "$(figure refused)") (of $(grouped "${refused_sent:-0}") sent from 127.0.0.2)"
  dump=$("$dumper" "$run/data/Local AppWizard-Generated Applications/syslog/statistics.dat" \
    "$port" 10.99.0.0/16 2>&1) || true
  if [[ $dump =~ records=([0-9]+)\ total_bits=([0-9]+) ]]; then
    counted=$((BASH_REMATCH[2] / 160000))
    echo "genuine: $(grouped "${BASH_REMATCH[1]}") records of $genuine," \
      "$(grouped "$counted") sessions counted of $(grouped $((genuine * sessions))) sent" \
      "($(grouped "${BASH_REMATCH[2]}") bits)"
  else
    echo "genuine: the saved statistics could not be read: $dump"
  fi
  queue=$(figure queue_drops) kernel=$(figure kernel_drops)
  echo "sessions $(grouped "$(figure sessions)") (expected $(grouped $((sources + genuine * sessions))))," \
    "lost $(grouped "$(figure lost)"), unknown $(grouped "$(figure unknown)")," \
    "dropped $(grouped $((queue + kernel))) (socket $(grouped "$kernel"), queue $(grouped "$queue"));" \
    "queue peak $(figure queue_max_fill)"
else
  echo "no figures: the program did not end normally"
fi
# Gaps between status lines. The records at a line are taken as Sessions
# - Evicted: each forged source's first event makes one record.
awk -v age="$last_line_age" '
  function group(n, text) {
    text = sprintf("%d", n)
    while (text ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9](,|$)/, ",&", text)
    return text
  }
  {
    ms = $1; sessions = 0; evicted = 0
    for (i = 2; i < NF; ++i) {
      if ($i == "Sessions:") sessions = $(i + 1)
      if ($i == "Evicted:") evicted = $(i + 1)
    }
    if (NR == 1) first = ms
    else {
      gap = ms - last
      if (gap > longest) { longest = gap; at = (last - first) / 1000 }
      if (lastRecords >= 1000000 && gap > longestPast) { longestPast = gap; atPast = (last - first) / 1000 }
      if (gap > 1000) ++over
    }
    last = ms; lastRecords = sessions - evicted
    if (lastRecords > most) most = lastRecords
  }
  END {
    printf "status lines %d over %.1f s; longest gap %d ms (at %.1f s); gaps over 1 s: %d; ", \
      NR, (last - first) / 1000, longest, at, over
    if (most >= 1000000) printf "past 1,000,000 records: %d ms (at %.1f s)", longestPast, atPast
    else printf "records stayed below 1,000,000 (at most %s)", group(most)
    printf "; last line %d ms before SIGTERM\n", age
  }' "$trace"
if [ "$web" = 1 ]; then
  awk '{ n++; if ($2 == 1) ok++; if ($1 > longest) longest = $1 }
    END { printf "web: %d polls of the page'"'"'s data during the flood, %d answered whole; longest poll %d ms\n", n, ok, longest }' \
    "$run/polls.out"
fi
