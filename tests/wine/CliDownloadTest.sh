#!/usr/bin/env bash
# oxilume-cli.exe under wine against the Linux oxilume-sim on a pseudo-
# terminal mapped as a COM port: a whole download must give the very bytes
# the Linux oxilume-cli gives against the same device, and the port messages
# and exit statuses must be the same too.
#   CliDownloadTest.sh HOST_BIN CLI_EXE COMn WORKDIR
set -uo pipefail
host_bin=$1 cli_exe=$2 com=$3 work=$4
link="${WINEPREFIX:-$HOME/.wine}/dosdevices/${com,,}"
sim_args=(--records 40 --seed 7 --no-stdin)
mkdir -p "$work" && rm -f "$work"/*
fail=0
check() { # what, then the command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

sim_pid="" pty=""
start_sim() { # sets pty; $1: where the emulator's standard output goes
  # Standard error too: nothing started here may hold the caller's pipes.
  "$host_bin/oxilume-sim" "${sim_args[@]}" > "$1" 2>> "$work/sim.err" < /dev/null &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.1
  done
  pty=$(head -n1 "$1")
}
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  sim_pid=""
}
trap 'stop_sim; rm -f "$link"' EXIT

# Windows.
start_sim "$work/sim-win.txt"
[ -n "$pty" ] || { echo "FAILED: oxilume-sim printed no port"; exit 1; }
ln -sfn "$pty" "$link"
timeout 120 wine "$cli_exe" "$com" --download > "$work/win.out" 2> "$work/win.err"
win_status=$?
stop_sim

# Linux, against a fresh device with the same stored records.
start_sim "$work/sim-linux.txt"
timeout 120 "$host_bin/oxilume-cli" "$pty" --download > "$work/linux.out" 2> "$work/linux.err"
linux_status=$?
stop_sim

check "the Windows download ends with status 0 (was $win_status)" [ "$win_status" -eq 0 ]
check "the Linux download ends with status 0 (was $linux_status)" [ "$linux_status" -eq 0 ]
check "the log holds the end of the download" grep -q $'^End of Data Tranmission\r$' "$work/win.out"
check "the log holds 40 numbered records" [ "$(grep -c '^([0-9]*/40) ' "$work/win.out")" -eq 40 ]
check "standard output is the same, byte for byte" cmp "$work/win.out" "$work/linux.out"
# Standard error stays in text mode on Windows, and names the port the user gave.
check "the port messages are the same" \
  diff <(tr -d '\r' < "$work/win.err" | sed "s|^$com |PORT |") <(sed "s|^$pty |PORT |" "$work/linux.err")

# A port that does not exist: status 2 and the port-fails message.
rm -f "$link"
timeout 60 wine "$cli_exe" COM98 > "$work/none.out" 2> "$work/none.err"
status=$?
check "no such port: status 2 (was $status)" [ "$status" -eq 2 ]
check "no such port: the port-fails message" grep -q '^COM98 port fails !!' "$work/none.err"
check "no such port: nothing on standard output" [ ! -s "$work/none.out" ]

# Stopped by time: status 0, the link ends with the stop byte's message.
start_sim "$work/sim-seconds.txt"
ln -sfn "$pty" "$link"
timeout 60 wine "$cli_exe" "$com" --seconds 2 > "$work/sec.out" 2> "$work/sec.err"
status=$?
stop_sim
check "--seconds: status 0 (was $status)" [ "$status" -eq 0 ]
check "--seconds: the handshake reached the log" grep -q $'^Connection established successfully.\r$' "$work/sec.out"
check "--seconds: End of Connection" grep -q '^End of Connection' "$work/sec.err"

# Ctrl+C (wine turns SIGINT into it): the link stops as on Linux, with the
# stop byte, instead of the process being ended.
sim_args+=(--trace)
start_sim "$work/sim-ctrlc.txt"
ln -sfn "$pty" "$link"
wine "$cli_exe" "$com" > "$work/ctrlc.out" 2> "$work/ctrlc.err" &
cli_pid=$!
for _ in $(seq 300); do
  grep -q 'Connection established' "$work/ctrlc.out" 2>/dev/null && break
  sleep 0.1
done
kill -INT "$cli_pid"
for _ in $(seq 300); do
  kill -0 "$cli_pid" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$cli_pid" 2>/dev/null
wait "$cli_pid"
status=$?
stop_sim
check "Ctrl+C: status 0 (was $status)" [ "$status" -eq 0 ]
check "Ctrl+C: End of Connection" grep -q '^End of Connection' "$work/ctrlc.err"
check "Ctrl+C: the device got the stop byte" grep -q 'command 7A' "$work/sim.err"

if [ $fail -ne 0 ]; then
  for f in win.err linux.err; do echo "--- $f"; cat "$work/$f"; done
  echo "--- first differences"; cmp -l "$work/win.out" "$work/linux.out" | head -5
fi
exit $fail
