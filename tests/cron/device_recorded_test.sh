#!/bin/sh
# SPDX-License-Identifier: MIT
# Recorded jobs on the emulated NAS (tools/device-vm): the device's busybox
# crond runs them at their minute (the guest's clock set some seconds
# before it: guest_clock.sh) and crondctl list tells each one's result: one that works, one
# that fails, one killed by a signal, two that end at once; a job that
# outlives its minute is skipped in the next, after a rebuild restarted the
# daemon.  Then the power is cut while that job still runs (SIGKILL of
# qemu), and on the next boot the records, on tmpfs, are gone whole: every
# recorded job "never ran since boot", the configuration and the crontab
# whole, and the next run is recorded.
#   device_recorded_test.sh DEVICE_VM ARMHF_BUILD SCRATCH
set -eu

say() { echo "$(date -u +%T) $*"; }

if [ "${1:-}" != --before-the-cut ] && [ "${1:-}" != --after-the-cut ]; then
  device_vm=$1 build=$2 scratch=$3
  mkdir -p "$scratch"
  image=$scratch/device-recorded.img
  set -- $("$device_vm" --build "$build" --image "$image" --fresh --timeout 300 --background \
             --put "$(dirname "$0")/guest_clock.sh" --script "$0" --before-the-cut)
  pid=$1 console=$2 work=$3
  i=0
  until grep -q "@@cut the power@@" "$console"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $i -ge 300 ]; then
      say "the device did not come to the cut"
      tr -d '\r' <"$console" | tail -n 60
      kill -KILL "$pid" 2>/dev/null || true
      rm -rf "$work"
      exit 1
    fi
    i=$((i + 1))
    sleep 1
  done
  kill -KILL "$pid"
  tr -d '\r' <"$console" | sed -n '/@@device-vm:begin@@/,/@@cut the power@@/p' | sed '1d;$d'
  rm -rf "$work"
  say "power cut"
  exec "$device_vm" --build "$build" --image "$image" --timeout 300 --script "$0" --after-the-cut
fi

fail() { say "$*"; crondctl list; echo "crond's log:"; tail -n 30 /var/log/messages; exit 1; }
state() { # MODULE [INDEX]
  crondctl list "$1" --json | awk -v n="${2:-1}" '/"last_run": \{/ { k++ } k == n && /"state":/ { gsub(/[",]/, ""); print $2; exit }'
}

if [ "$1" = --after-the-cut ]; then
  grep -q " /run tmpfs " /proc/mounts || fail "/run is not a tmpfs"
  [ -z "$(ls -A /run/crondctl 2>/dev/null)" ] || fail "records outlived the power cut: $(ls -A /run/crondctl)"
  crondctl crontab --check >/dev/null || fail "the crontab is not what a rebuild writes"
  for m in works fails killed slow; do
    [ "$(state $m)" = never_ran ] || fail "$m: $(state $m) after the power cut"
    crondctl list "$m" | grep -q '^     never ran since boot$' || fail "$m: not listed as never run since boot"
  done
  crondctl run works 1 >/dev/null 2>&1
  [ "$(state works)" = ok ] || fail "the first run after the power cut was not recorded: $(state works)"
  say "after the power cut: no record left, every recorded job never ran since boot, the next run recorded"
  exit 0
fi

. /tmp/job/files/guest_clock.sh
: >/usr/local/modules/files/static_crond_list
job() { # MINUTES MODULE COMMAND [FLAG]
  crondctl create 1 "$1" '*' '*' '*' '*' "$3" "$2" "${4:---record}" >/dev/null
}
job 1 works 'echo to-out; echo to-err >&2'
job 1 fails 'echo half; exit 3'
job 1 killed 'kill -KILL $$'
job 1 together 'while [ ! -e /tmp/go ]; do sleep 0.1; done; echo together 1'
job 1 together 'while [ ! -e /tmp/go ]; do sleep 0.1; done; echo together 2'
job 1,2 slow 'echo start >> /tmp/slow; sleep 600' --no-overlap
# A Tuesday, before 12:01.
restart_before "2030-01-01 12:00:30" "2030-01-01 12:01:00" crondctl rebuild
say "crontab:"
cat /var/spool/cron/crontabs/root
pidof crond >/dev/null || fail "crond is not running"

wait_for /tmp/slow "2030-01-01 12:01:40" || fail "the jobs did not run at 12:01"
touch /tmp/go
settled() { [ "$(state together 1)" = ok ] && [ "$(state together 2)" = ok ]; }
i=0
until settled || [ $i -ge 20 ]; do sleep 1; i=$((i + 1)); done
crondctl list
crondctl list works | grep -Eq '^     last 2030-01-01 12:01:[0-5][0-9], ok, ' || fail "works: not listed as ok"
crondctl list fails | grep -Eq '^     last 2030-01-01 12:01:[0-5][0-9], failed, status 3, ' || fail "fails: not listed as failed"
crondctl list killed | grep -Eq '^     last 2030-01-01 12:01:[0-5][0-9], killed by SIGKILL, ' || fail "killed: not listed as killed"
for i in 1 2; do
  [ "$(state together $i)" = ok ] || fail "together $i: $(state together $i)"
  crondctl history together | grep -q "^    | together $i$" || fail "together $i left no whole record"
done
crondctl history works | grep -q '^    | to-err$' || fail "the output of works is not in its history"
say "each job's last run is listed as it ended"

# busybox crond skips the running job by itself until it is restarted: a
# rebuild restarts it, and the recorder must skip the run of 12:02.
restart_before "2030-01-01 12:01:30" "2030-01-01 12:02:00" crondctl rebuild
skipped() {
  crondctl list slow | grep -Eq '^     running since 2030-01-01 12:01:[0-5][0-9] \(pid [0-9]+\); skipped 2030-01-01 12:02:[0-5][0-9]: still running$'
}
until skipped; do
  [ "$(now)" \< "2030-01-01 12:02:40" ] || fail "the run of 12:02 was not skipped"
  sleep 1
done
[ "$(wc -l </tmp/slow)" -eq 1 ] || fail "the slow job ran twice at once"
say "the run of 12:02 was skipped while the slow job still ran"
sync
echo "@@cut the power@@"
sleep 600
