#!/bin/sh
# SPDX-License-Identifier: MIT
# What the recorder costs a job, on the emulated NAS (tools/device-vm
# --script): a job of "true" as busybox crond starts it (/bin/sh -c LINE),
# stored plain and stored with --record, RUNS times each, and crondctl
# --version (its start-up alone: loading it and its libraries).  Prints
# "NAME MICROSECONDS" per run for each.
#   tools/device-vm --script bench/recorder_startup.sh [RUNS]
set -eu
runs=${1:-200}

# Microseconds since boot, to the hundredth of a second.
now() {
  read -r up _ </proc/uptime
  echo "${up%.*}${up#*.}0000"
}
# per_run NAME COMMAND...: the mean time of one run of COMMAND.
per_run() {
  name=$1
  shift
  "$@" >/dev/null 2>&1 # warm the page cache
  start=$(now)
  i=0
  while [ $i -lt "$runs" ]; do
    "$@" >/dev/null 2>&1
    i=$((i + 1))
  done
  echo "$name $(( ($(now) - start) / runs ))"
}

line=$(crondctl add daily bench true --hour 3 --record | sed 's/^bench //')
recorded=$(crondctl list bench --json | sed -n 's/^          "command": "\(.*\)",$/\1/p' | sed 's/\\"/"/g' | head -n 1)
[ "$line" = 1 ] && [ -n "$recorded" ] || { echo "no recorded job: $recorded" >&2; exit 1; }
per_run plain /bin/sh -c true
per_run recorded /bin/sh -c "$recorded"
per_run version /usr/bin/crondctl --version
# The recorder's parts: run directly, without and with its records.
per_run direct /usr/bin/crondctl record --as bench -- true
mount -t tmpfs -o ro,size=4k none /run/crondctl
per_run unrecorded /usr/bin/crondctl record --as bench -- true
