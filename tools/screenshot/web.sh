#!/usr/bin/env bash
# Screenshots of the web view's page: the program runs with --web on a
# loopback port, fed by the simulator, and headless chromium saves the page
# at desktop width (1280 x 900) and at a phone's width (390 x 844), in the
# graph view and in the destination-port table.
#
#   tools/screenshot/web.sh [output-folder]      (default: out/screenshots)
#
# Needs chromium (scripts/setup installs it) and a build in build/release
# (made here when missing; SCREENSHOT_BUILD names another). No display is
# needed.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-out/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# SCREENSHOT_BUILD names another build folder to take the programs from.
build=${SCREENSHOT_BUILD:-build/release}
if [ ! -x "$build/app/syslog" ] || [ ! -x "$build/tools/simulator/syslog-simulator" ]; then
  cmake -S . -B "$build" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSYSLOG_WITH_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target syslog syslog-simulator
fi
program=$(realpath "$build/app/syslog")
simulator=$(realpath "$build/tools/simulator/syslog-simulator")
port=${SCREENSHOT_PORT:-5514}
web_port=${SCREENSHOT_WEB_PORT:-8514}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

conf="$work/config/Local AppWizard-Generated Applications"
mkdir -p "$conf" "$work/data"
printf '[Local%%20AppWizard-Generated%%20Applications]\nPort=%d\nSave%%20log=0\nSave%%20errors=0\nLife%%20time=73\nBuffer%%20size=256\nQueue%%20length=1000\n' \
  "$port" >"$conf/syslog.conf"
(cd "$work" && HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  QT_QPA_PLATFORM=offscreen exec "$program" --web "127.0.0.1:$web_port" >/dev/null 2>&1) &
pids+=($!)
# Background traffic for the whole session, so that the graph has history.
"$simulator" --rate 400 --duration 60 --clients 60 --firewalls 3 --seed 7 "127.0.0.1:$port" \
  >/dev/null &
pids+=($!)
sleep 20

shoot() {
  local name=$1 size=$2 query=$3
  chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
    --user-data-dir="$work/chromium-$name" --hide-scrollbars --window-size="$size" \
    --virtual-time-budget=5000 --screenshot="$out/$name.png" \
    "http://127.0.0.1:$web_port/$query" >/dev/null 2>&1
  echo "saved $out/$name.png"
}
shoot web-desktop 1280,900 ""
shoot web-desktop-table 1280,900 "?view=ports"
shoot web-phone 390,844 ""
shoot web-phone-table 390,844 "?view=ports"
