#!/usr/bin/env bash
# A quick loss-versus-rate comparison of the real program, one build or two
# side by side, under the load a busy desktop would give it: the program with
# all its threads on one core (CPU 1), the sender on the other (CPU 0),
# "Save log" on (every datagram written to Syslog.txt on tmpfs), a queue of
# 1,000,000 events and an 8 MiB socket buffer.
#   bench/program/zero_loss.sh [-r RATES] [-s SECONDS] [-c CLIENTS] [-k KIB] [-n REPEATS] \
#     PROGRAM [PROGRAM...]
# RATES is a comma-separated list (default 300000,450000,600000). Each probe
# starts the program afresh (as a person starting it would), sends
# RATE*SECONDS connection closes from CLIENTS distinct clients (default
# 16384: every client becomes one record, so record creation is part of the
# run), waits until the log stops growing, ends the program with SIGTERM and
# counts the log's records. lost = sent - records in the log; also shown are
# the rate the sender achieved and the program's processor time per datagram. The programs
# are alternated probe by probe (A B A B ...) so that the shared machine's
# noise falls on both alike; compare them within one run only.
# As root the script raises net.core.rmem_max for the run and puts it back;
# otherwise the buffer is capped by it.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=bench/program/loopback_setup.sh
. "$here/loopback_setup.sh"
rates=300000,450000,600000 seconds=3 clients=16384 kib=8192 repeats=1
while getopts r:s:c:k:n: opt; do
  case $opt in
    r) rates=$OPTARG ;; s) seconds=$OPTARG ;; c) clients=$OPTARG ;;
    k) kib=$OPTARG ;; n) repeats=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
programs=()
for exe in "$@"; do programs+=("$(realpath "$exe")"); done
sender=${SENDER:-$(dirname "${programs[0]}")/../bench/program/blast_sender}
for exe in "${programs[@]}" "$sender"; do
  [ -x "$exe" ] || { echo "zero_loss.sh: no executable $exe" >&2; exit 1; }
done

wanted=$((kib * 1024))
pid=
home=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$home" ]; then rm -rf "$home"; fi
  restore_rmem_max
}
trap cleanup EXIT
raise_rmem_max "$wanted" zero_loss.sh

bound() { awk -v p="$(printf ':%04X' "$1")" '$2 ~ p"$" { found = 1 } END { exit !found }' /proc/net/udp; }

# probe PROGRAM RATE: prints "sent records lost".
probe() {
  local exe=$1 rate=$2 port=29700 size last stable
  while bound "$port"; do port=$((port + 1)); done
  home=$(mktemp -d /dev/shm/syslog-zero-loss-XXXX)
  local conf="$home/config/Local AppWizard-Generated Applications"
  mkdir -p "$conf"
  printf '[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=1\nSave%%20errors=0\nLife%%20time=73\nBuffer%%20size=%d\nQueue%%20length=1000000\n' \
    "$port" "$kib" >"$conf/$(basename "$exe").conf"
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    exec "${pin_program[@]}" "$exe" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 200); do bound "$port" && break; sleep 0.05; done
  sleep 0.3
  local out
  out=$("${pin_sender[@]}" "$sender" "$port" "$(awk -v r="$rate" -v s="$seconds" 'BEGIN{printf "%d", r*s}')" \
    "$rate" "$clients")
  # Done when the log has not grown for a second.
  last=-1 stable=0
  while [ "$stable" -lt 10 ]; do
    size=$(stat -c %s "$home/Syslog.txt" 2>/dev/null || echo 0)
    if [ "$size" = "$last" ]; then stable=$((stable + 1)); else stable=0 last=$size; fi
    sleep 0.1
  done
  # The program's processor time (all its threads), in clock ticks.
  local ticks
  ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  local sent records achieved
  sent=${out#sent=}; sent=${sent%% *}
  achieved=${out##*rate=}
  records=$(wc -l <"$home/Syslog.txt")
  rm -rf "$home"
  home=
  echo "$sent $records $((sent - records)) $achieved \
    $(awk -v t="$ticks" -v h="$(getconf CLK_TCK)" -v n="$sent" 'BEGIN{printf "%.2f", t / h / n * 1e6}')"
}

printf '%-9s %-7s' rate repeat
for i in "${!programs[@]}"; do printf ' | %-36s' "program $((i + 1)): lost/sent achieved us/dgram"; done
echo
for rate in ${rates//,/ }; do
  for ((r = 1; r <= repeats; ++r)); do
    line=$(printf '%-9s %-7s' "$rate" "$r")
    for exe in "${programs[@]}"; do
      read -r sent records lost achieved cpu <<<"$(probe "$exe" "$rate")"
      line+=$(printf ' | %-36s' "$lost/$sent $achieved $cpu")
    done
    echo "$line"
  done
done
for i in "${!programs[@]}"; do echo "program $((i + 1)): ${programs[i]}"; done
