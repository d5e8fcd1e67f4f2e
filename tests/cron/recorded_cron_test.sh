#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Recorded jobs under a real cron daemon.  Inside a device root (real root:
# busybox crond cannot set a job's groups in a user namespace), busybox's
# crond runs recorded jobs at their minute: one that works, one that fails,
# one killed by a signal, four that end at once, two whose commands hold
# every byte the writer allows, and one that outlives its minute and must
# not overlap, also across a restart of the daemon; then crondctl list tells
# what became of each.  In a cross
# build BUSYBOX is the target's own busybox under its emulator
# (target-busybox APPLET ARG...), and CRONDCTL runs under the emulator too,
# as does the recorder the jobs call (through a wrapper named crondctl).
#   recorded_cron_test.sh CRONDCTL DEVICE_ROOT [BUSYBOX [EMULATOR]]
set -euo pipefail
crondctl=$1 device_root=$2 busybox=${3:-} emulator=${4:-}

if [[ "${DEVICE_ROOT:-}" != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "needs real root; skipped"; exit 77; }
  [[ -n "$busybox" ]] || command -v busybox >/dev/null || { echo "needs busybox (busybox-static); skipped"; exit 77; }
  exec "$device_root" -- "$0" "$@"
fi

say() { echo "$(date +%T) $*"; }
fail() { say "$*"; "${run[@]}" list; exit 1; }
run=(${emulator:+"$emulator"} "$crondctl")
# First on the device's PATH: the library starts crond in the environment of
# init (this script as it started), and crond hands its PATH to the jobs.
bin=/run/device-programs/bin
mkdir -p "$bin"
if [[ -n "$busybox" ]]; then
  for applet in crond killall; do
    printf '#!/bin/bash\nexec %q %s "$@"\n' "$busybox" "$applet" >"$bin/$applet"
  done
  mkdir -p "$TMPDIR/recorder"
  printf '#!/bin/sh\nexec %s %q "$@"\n' "$emulator" "$crondctl" >"$TMPDIR/recorder/crondctl"
  chmod +x "$TMPDIR/recorder/crondctl"
  export CRONDCTL_RECORDER=$TMPDIR/recorder/crondctl
  bb=$busybox
else
  bb=$(command -v busybox)
  ln -s "$(command -v busybox)" "$bin/crond"
  ln -s "$(command -v busybox)" "$bin/killall"
fi
printf '#!/bin/sh\n' >"$bin/sysinfo_update.sh"
printf '#!/bin/sh\n' >"$bin/getHddWhiteList.sh"
chmod +x "$bin"/*
: >/usr/local/modules/files/static_crond_list

out=$TMPDIR/out
mkdir -p "$out"
job() { # MINUTES MODULE COMMAND [FLAG]
  "${run[@]}" create 1 "$1" '*' '*' '*' '*' "$3" "$2" "${4:---record}" >/dev/null
}
# Every byte the writer allows ("#" only not), in two halves: the whole
# would not fit a line with the recorder's call.
low=$'\t' high=$'\xc3\xa9\xe2\x82\xac'
for ((c = 0x20; c < 0x7f; c++)); do
  ((c == 0x23)) && continue
  printf -v byte '%b' "\\x$(printf %02x $c)"
  if ((c < 0x50)); then low+=$byte; else high+=$byte; fi
done
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
schedule() { # the jobs, at minute $first; the one that must not overlap also at $again
  job "$first" works 'echo to-out; echo to-err >&2'
  job "$first" fails 'echo half; exit 3'
  job "$first" killed 'kill -KILL $$'
  for i in 1 2 3 4; do
    job "$first" together "while [ ! -e $out/go ]; do sleep 0.1; done; echo together $i"
  done
  job "$first" bytes "printf '%s' $(quote "$low") > $out/low"
  job "$first" bytes "printf '%s' $(quote "$high") > $out/high"
  job "$first,$again" slow "echo start >> $out/slow; sleep 75" --no-overlap
  "${run[@]}" rebuild
}
# The coming minute, or the one after when it is too close.  busybox crond
# runs a minute's jobs only if it started before the minute began: on a
# loaded host the jobs can take that long to write, and are written again
# for a minute as far off as the writing took, and some seconds more.
need=20
for try in 1 2 3; do
  now=$(date +%s)
  start=$(( (now / 60 + 1) * 60 ))
  while (( start - now < need )); do start=$((start + 60)); done
  first=$(date -d "@$start" +%-M) again=$(date -d "@$((start + 60))" +%-M)
  schedule
  (( $(date +%s) < start )) && break
  need=$(( $(date +%s) - now + 10 ))
  (( try < 3 )) || fail "the jobs were written after their minute began, $try times"
  say "the jobs were written after minute $first began: once more"
  for module in works fails killed together bytes slow; do "${run[@]}" delete-all "$module" >/dev/null; done
done
say "crontab:"
cat /var/spool/cron/crontabs/root
"$bb" pidof crond >/dev/null || fail "crond is not running"

# wait_for SECONDS TEST...: until the test holds, at most SECONDS.
wait_for() {
  local i
  for ((i = 0; i < $1; i++)); do
    "${@:2}" && return 0
    sleep 1
  done
  return 1
}
started() { [[ -s $out/slow ]]; }
say "waiting for minute $first"
wait_for 150 started || fail "the jobs did not run at minute $first"
sleep 2
touch "$out/go"
state() { # MODULE [INDEX]: the state of the job's last run
  "${run[@]}" list "$1" --json | python3 -c "import json,sys; print(json.load(sys.stdin)['modules'][0]['items'][${2:-1}-1]['last_run']['state'])"
}
settled() { [[ $(state together 4) == ok && $(state together 1) == ok ]]; }
wait_for 20 settled || fail "the jobs that end at once did not all end"

"${run[@]}" list
expect_line() { # MODULE PATTERN
  "${run[@]}" list "$1" | grep -Eq "$2" || fail "$1: no line like '$2'"
}
expect_line works '^     last [0-9-]{10} [0-9:]{8}, ok, '
expect_line fails '^     last [0-9-]{10} [0-9:]{8}, failed, status 3, '
expect_line killed '^     last [0-9-]{10} [0-9:]{8}, killed by SIGKILL, '
"${run[@]}" history works | grep -q '^    | to-err$' || fail "the output of works is not in its history"
for i in 1 2 3 4; do
  [[ $(state together $i) == ok ]] || fail "together $i: $(state together $i)"
  "${run[@]}" history together | grep -q "^    | together $i$" || fail "together $i left no whole record"
done
[[ $(cat "$out/low") == "$low" && $(cat "$out/high") == "$high" ]] || fail "the commands of every byte did not run as written"
[[ $(state bytes 1) == ok && $(state bytes 2) == ok ]] || fail "the commands of every byte were not recorded"
say "each job's last run is listed as it ended"

# The slow job still runs in the next minute.  busybox crond skips it by
# itself, until it reloads its table: a rebuild, which restarts it, makes it
# forget the run under way, and the recorder must skip the next.
"${run[@]}" rebuild
skipped() { "${run[@]}" list slow | grep -Eq '^     running since .* \(pid [0-9]+\); skipped .*: still running$'; }
wait_for 75 skipped || fail "the slow job's run in minute $again was not skipped"
[[ $(wc -l <"$out/slow") -eq 1 ]] || fail "the slow job ran twice at once"
say "the run of minute $again was skipped while the slow job still ran"
