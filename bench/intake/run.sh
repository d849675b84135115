#!/usr/bin/env bash
# Runs the intake benchmark. Linux caps SO_RCVBUF at net.core.rmem_max
# (often 208 KiB to 4 MiB), which would cap the 8 MiB case for both
# receivers alike; as root this raises the limit to 8 MiB for the run and
# puts the old value back afterwards. Real-time priorities also need root.
# Usage: bench/intake/run.sh [build dir] [intake_bench options...]
# (for example --drain-only 9: only the CPU capacity, medians of 9 turns)
set -euo pipefail
build=${1:-build/sim}
shift || true
bench="$build/bench/intake/intake_bench"
[ -x "$bench" ] || { echo "run.sh: build $bench first" >&2; exit 1; }

wanted=8388608
old=$(cat /proc/sys/net/core/rmem_max)
if [ "$old" -lt "$wanted" ]; then
  if echo "$wanted" > /proc/sys/net/core/rmem_max 2>/dev/null; then
    trap 'echo "$old" > /proc/sys/net/core/rmem_max' EXIT
    echo "run.sh: net.core.rmem_max raised from $old to $wanted for this run"
  else
    echo "run.sh: cannot raise net.core.rmem_max ($old); the 8 MiB case is capped" >&2
  fi
fi
"$bench" "$@"
"$build/bench/intake/intake_parse_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
