#!/usr/bin/env bash
# Starts the program on a virtual display with a notification area (trayer),
# feeds it traffic from the simulator, opens the window from its tray icon
# and takes screenshots of the graph and of each client table, of the hover
# read-out over a graph column and over a table row, and of the settings
# dialog; then runs it once more at twice the resolution (QT_SCALE_FACTOR=2)
# and takes the graph there.
#
#   tools/screenshot/take.sh [output-folder]      (default: out/screenshots)
#
# Needs the packages of scripts/setup and a build in build/release (scripts/run
# makes one; this script builds it when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-out/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ ! -x build/release/app/syslog ] || [ ! -x build/release/tools/simulator/syslog-simulator ]; then
  cmake -S . -B build/release -Wno-dev -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSYSLOG_WITH_BENCH=OFF >/dev/null
  cmake --build build/release -j"$(nproc)" --target syslog syslog-simulator
fi
program=$PWD/build/release/app/syslog
simulator=$PWD/build/release/tools/simulator/syslog-simulator

work=$(mktemp -d)
display=:${SCREENSHOT_DISPLAY:-93}
port=${SCREENSHOT_PORT:-5514}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private settings store: a known port, so no first-run dialog appears.
mkdir -p "$work/config/Local AppWizard-Generated Applications"
cat > "$work/config/Local AppWizard-Generated Applications/syslog.conf" <<CONF
[Local%20AppWizard-Generated%20Applications]
Port=$port
Save%20log=0
Save%20errors=0
Life%20time=73
Buffer%20size=256
Queue%20length=1000
CONF

# Starts a virtual display of the given size with a notification area.
start_display() {
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  sleep 1
  trayer --edge top --align right --widthtype pixel --width 100 --height 28 \
    --transparent false --tint 0xdddddd >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

# Runs the program (with the environment given as arguments) and the
# simulator, and brings the window out of the notification area.
start_program() {
  (cd "$work" && env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$@" "$program") &
  pids+=($!)
  # Background traffic for the whole session, and a burst so the graph has history.
  "$simulator" --rate 400 --duration 40 --clients 60 --firewalls 3 --seed 7 "127.0.0.1:$port" \
    >/dev/null &
  pids+=($!)
  sleep 25
  # The window hid itself in the notification area after its first paint: a
  # click on the tray icon brings it back. trayer puts the icons at the right
  # end of its panel.
  local panel
  panel=$(xdotool search --name '^panel$' | head -n 1 || true)
  if [ -n "$panel" ]; then
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 1
  fi
  sleep 2
  window=$(xdotool search --onlyvisible --name '^Syslog$' | head -n 1 || true)
  if [ -z "$window" ]; then
    echo "screenshot: the main window was not found" >&2
    exit 1
  fi
}

# Saves the part of the screen around the window, where its tooltips show.
shoot_around_window() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  /usr/bin/import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 200))+$((X - 20))+$((Y - 20))" \
    +repage "$1"
}

# Stops everything this run started, so that the next one starts afresh.
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

start_display 1280x720x24
start_program
/usr/bin/import -window root "$out/tray-and-window.png"

xdotool windowmove "$window" 20 60
xdotool windowsize "$window" 1200 500
sleep 2
/usr/bin/import -window "$window" "$out/graph.png"

# The read-out of the column under the mouse, some twenty seconds back,
# where the simulator's traffic is.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 30)) $((Y + 250))
sleep 0.3
xdotool mousemove $((X + WIDTH - 28)) $((Y + 252))
sleep 2.5
shoot_around_window "$out/tooltip-graph.png"

# A right click on the diagram cycles the views: three client tables.
for mode in destination-ports destination-addresses source-ports; do
  xdotool mousemove $((X + 600)) $((Y + 250)) click 3
  sleep 1.5
  /usr/bin/import -window "$window" "$out/table-$mode.png"
done

# Back to the port table, and the read-out of its first row (the header line
# is at the top of the diagram, 25 pixels below the window's top).
xdotool click 3
sleep 0.5
xdotool click 3
sleep 1.5
xdotool mousemove $((X + 120)) $((Y + 25 + 20))
sleep 0.3
xdotool mousemove $((X + 122)) $((Y + 25 + 20))
sleep 2.5
shoot_around_window "$out/tooltip-table-row.png"

# The settings dialog, from the window menu: Alt+Space opens it, and its
# last entries are "Settings" and "Close".
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key alt+space
sleep 1
xdotool key Up Up Return
sleep 2
dialog=$(xdotool search --onlyvisible --name '^Settings$' | head -n 1 || true)
if [ -n "$dialog" ]; then
  /usr/bin/import -window "$dialog" "$out/settings-dialog.png"
  xdotool key Escape
else
  echo "screenshot: the settings dialog did not open" >&2
fi
stop_all

# The same at twice the resolution: same layout, drawn with every pixel.
start_display 2560x1440x24
start_program QT_SCALE_FACTOR=2
xdotool windowmove "$window" 40 120
sleep 2
/usr/bin/import -window "$window" "$out/graph-scale-2.png"
stop_all

echo "screenshots in $out:"
ls -1 "$out"
