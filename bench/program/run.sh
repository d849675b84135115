#!/usr/bin/env bash
# Blasts the real program, with its default settings (queue of 1,000 events),
# over loopback and reports what reached the statistics and what was dropped:
#   bench/program/run.sh [build dir] [datagrams per run] [clients]
# Runs: 50,000/s with the default 256 KiB socket buffer, 200,000/s with
# 256 KiB, and 200,000/s with 8 MiB (as root the script raises
# net.core.rmem_max to 8 MiB for the run and puts it back). Each run sends
# connection closes from 256 clients (each becomes one lost session in the
# statistics), then one unrecognised datagram that brings the socket's last
# drop count, waits until the program has taken everything, ends it with
# SIGTERM and reads the figures it writes at its end (SYSLOG_STATUS_FILE).
# The same-run baseline is what was sent: every datagram must come out as
# reached-the-statistics + unknown + dropped (queue or socket). The sender
# runs on CPU 0 and the program on CPU 1 when there are two.
# Loss against rate, with the log on and the program on one core, two
# builds side by side: zero_loss.sh.
set -euo pipefail
# shellcheck source=bench/program/loopback_setup.sh
. "$(dirname "$(realpath "$0")")/loopback_setup.sh"
build=$(realpath "${1:-build}")
count=${2:-1000000}
clients=${3:-256}
program=$build/app/syslog
sender=$build/bench/program/blast_sender
for exe in "$program" "$sender"; do
  [ -x "$exe" ] || { echo "run.sh: build $exe first" >&2; exit 1; }
done

wanted=8388608
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  restore_rmem_max
}
trap cleanup EXIT
raise_rmem_max "$wanted" run.sh

# The socket's line in /proc/net/udp: "rx_queue drops" for a local port.
socket_line() {
  local line
  line=$(awk -v p="$(printf ':%04X' "$1")" '$2 ~ p"$" { split($5, q, ":"); print q[2], $NF; exit }' \
    /proc/net/udp)
  [ -n "$line" ] || return 0
  set -- $line
  echo "$((16#$1)) $2"
}

port=29650
printf '%-9s %-7s %9s %9s %9s %9s %9s %9s %s\n' rate buffer sent kernel queue reached \
  unknown unseen "accounted/sent"
for run in "50000 256" "200000 256" "200000 8192"; do
  read -r rate kib <<<"$run"
  port=$((port + 1))
  while [ -n "$(socket_line "$port")" ]; do port=$((port + 1)); done
  home=$(mktemp -d /tmp/syslog-blast-XXXX)
  conf="$home/config/Local AppWizard-Generated Applications"
  mkdir -p "$conf"
  printf '[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=0\nSave%%20errors=0\nLife%%20time=73\nBuffer%%20size=%d\nQueue%%20length=1000\n' \
    "$port" "$kib" >"$conf/syslog.conf"
  (cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    SYSLOG_STATUS_FILE=$home/figures exec "${pin_program[@]}" "$program" >/dev/null) &
  pid=$!
  for _ in $(seq 100); do [ -n "$(socket_line "$port")" ] && break; sleep 0.05; done
  out=$("${pin_sender[@]}" "$sender" "$port" "$count" "$rate" "$clients")
  sleep 0.2
  printf 'end' >/dev/udp/127.0.0.1/"$port"
  # Taken when the socket is empty and the queue has had a few cycles.
  for _ in $(seq 200); do
    read -r rx _ <<<"$(socket_line "$port")"
    [ "${rx:-0}" -eq 0 ] && break
    sleep 0.05
  done
  sleep 1.5
  kernel_proc=$(socket_line "$port" | awk '{print $2}')
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || echo "run.sh: the program ended with status $status" >&2
  sent=${out#sent=}; sent=${sent%% *}
  get() { sed -n "s/^$1=//p" "$home/figures"; }
  sessions=$(get sessions) unknown=$(get unknown) queue=$(get queue_drops) kernel=$(get kernel_drops)
  fill=$(get queue_fill)
  reached=$sessions
  unseen=$((sent + 1 - reached - unknown - queue - kernel - fill))
  printf '%-9s %-7s %9d %9d %9d %9d %9d %9d %s\n' "$rate/s" "${kib}K" "$sent" "$kernel" "$queue" \
    "$reached" "$((unknown - 1))" "$unseen" \
    "$(awk -v a="$((reached + unknown - 1 + queue + kernel))" -v s="$sent" 'BEGIN{printf "%.6f", a/s}')"
  [ "$kernel" = "$kernel_proc" ] || echo "run.sh: socket drops per /proc/net/udp: $kernel_proc" >&2
  rm -rf "$home"
done
