# Shared by the loopback benches of the real program; sourced, not run.
# raise_rmem_max BYTES NAME: as root, raises net.core.rmem_max to BYTES for
# the run (restore_rmem_max puts the old value back); otherwise says that the
# socket buffer is capped. Sets pin_sender and pin_program: the sender on
# CPU 0 and the program on CPU 1, where there are two.
rmem_old=$(cat /proc/sys/net/core/rmem_max)
rmem_raised=0
raise_rmem_max() {
  if [ "$rmem_old" -lt "$1" ]; then
    if echo "$1" >/proc/sys/net/core/rmem_max 2>/dev/null; then
      rmem_raised=1
    else
      echo "$2: net.core.rmem_max is $rmem_old; the socket buffer is capped" >&2
    fi
  fi
}
restore_rmem_max() {
  if [ "$rmem_raised" = 1 ]; then echo "$rmem_old" >/proc/sys/net/core/rmem_max; fi
}
pin_sender=() pin_program=()
if [ "$(nproc)" -ge 2 ]; then pin_sender=(taskset -c 0) pin_program=(taskset -c 1); fi
