#!/usr/bin/env bash
# The web view in a real browser: the program runs with --web on a free
# loopback port, fed by the simulator; headless chromium loads "/", lets
# its script run, and the page it leaves must show the status line and its
# figures with the simulator's sessions, and the graph's picture loaded.
#
#   tests/web_qt/browser_test.sh <syslog> <syslog-simulator>
set -euo pipefail
program=$(realpath "$1") simulator=$(realpath "$2")
for tool in chromium curl; do
  command -v "$tool" >/dev/null || { echo "browser_test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local port=$((20000 + RANDOM % 20000))
  while ss -ltnu 2>/dev/null | grep -q ":$port\b"; do port=$((port + 1)); done
  echo "$port"
}
port=$(free_port)
web_port=$(free_port)
while [ "$web_port" = "$port" ]; do web_port=$(free_port); done

conf="$work/config/Local AppWizard-Generated Applications"
mkdir -p "$conf" "$work/data"
printf '[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=0\nSave%%20errors=0\nLife%%20time=73\nBuffer%%20size=256\nQueue%%20length=1000\n' \
  "$port" >"$conf/syslog.conf"

(cd "$work" && HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  QT_QPA_PLATFORM=offscreen exec "$program" --web "127.0.0.1:$web_port" \
  >"$work/stdout" 2>"$work/stderr") &
pids+=($!)
base="http://127.0.0.1:$web_port"
for _ in $(seq 100); do
  curl -sf -o /dev/null "$base/api/status" && break
  sleep 0.1
done
curl -sf -o /dev/null "$base/api/status" || {
  echo "browser_test: the web view did not answer" >&2
  cat "$work/stderr" >&2
  exit 1
}
grep -q "web view at $base/" "$work/stderr" || { echo "browser_test: the address was not shown" >&2; exit 1; }

"$simulator" --rate 300 --duration 3 --clients 20 --firewalls 2 --seed 7 "127.0.0.1:$port" \
  >/dev/null
sleep 1.5

dom=$work/dom.html
chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
  --user-data-dir="$work/chromium" --virtual-time-budget=4000 --window-size=1200,900 \
  --dump-dom "$base/" >"$dom" 2>"$work/chromium.log" || {
  echo "browser_test: chromium failed" >&2
  tail -n 20 "$work/chromium.log" >&2
  exit 1
}

fail=0
check() {
  if ! grep -Eq "$1" "$dom"; then
    echo "browser_test: the page does not show $2" >&2
    fail=1
  fi
}
check '<div id="line">  Work time: [0-9]+-[0-9]+:[0-9]+:[0-9]+ Sessions: [1-9]' "the status line with sessions"
check 'id="f-sessions">Sessions: <b>[1-9][0-9]*</b>' "the sessions figure"
check 'id="f-records">Records: <b>[1-9][0-9]*</b>' "the records figure"
check '<img id="graph"[^>]*data-shown="[0-9]+x300"' "the graph's picture, loaded"
check '<option value="[0-9.]+">' "the selectors filled from the records"
if [ "$fail" = 1 ]; then
  head -c 3000 "$dom" >&2
  exit 1
fi
echo "browser_test: the page shows the status, the figures, the selectors and the graph"
