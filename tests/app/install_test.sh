#!/usr/bin/env bash
# "cmake --install" into a DESTDIR: the program, and syslog.service that
# starts it with --headless in a state directory, may bind port 514, restarts
# after a failure and reopens its log on reload. Where systemd-analyze is
# there, it finds nothing wrong with the unit.
#
#   tests/app/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$dest.log" 2>&1; then
  cat "$dest.log"
  rm -f "$dest.log"
  exit 1
fi
rm -f "$dest.log"
unit=$dest/usr/lib/systemd/system/syslog.service
[ -x "$dest/usr/bin/syslog" ] || { echo "no program in $dest/usr/bin"; exit 1; }
[ -f "$unit" ] || { echo "no unit at $unit"; exit 1; }
for line in \
  "ExecStart=/usr/bin/syslog --headless" \
  "AmbientCapabilities=CAP_NET_BIND_SERVICE" \
  "StateDirectory=syslog" \
  "WorkingDirectory=%S/syslog" \
  "Restart=on-failure" \
  'ExecReload=/bin/kill -HUP $MAINPID'; do
  grep -qxF -- "$line" "$unit" || { echo "the unit lacks: $line"; exit 1; }
done
grep -q "MemoryMax=" "$unit" || { echo "the unit says nothing of MemoryMax="; exit 1; }

if command -v systemd-analyze >/dev/null; then
  # Checked where the program really is; a complaint about a line of the
  # unit (an unknown key, a bad value) fails the test.
  sed "s|=/usr/bin/syslog|=$dest/usr/bin/syslog|" "$unit" >"$dest/check.service"
  said=$(systemd-analyze verify "$dest/check.service" 2>&1 || true)
  if grep -E "check\.service(:[0-9]+)?:" <<<"$said"; then exit 1; fi
fi
echo "installed: $(cd "$dest" && find . -type f | sort | tr '\n' ' ')"
