#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A real cron daemon runs the crontab the library writes.  Inside a device
# root (real root: busybox crond cannot set a job's groups in a user
# namespace), busybox's crond and killall stand in for the device's.  A job
# scheduled through the library for the coming minutes runs, and so does the
# fixed every-minute line; once the job is removed, it runs no more.  In a
# cross build BUSYBOX is the target's own busybox under its emulator
# (target-busybox APPLET ARG...), and CRONDCTL runs under the emulator too.
#   real_cron_test.sh CRONDCTL DEVICE_ROOT [BUSYBOX [EMULATOR]]
set -euo pipefail
crondctl=$1 device_root=$2 busybox=${3:-} emulator=${4:-}

if [[ "${DEVICE_ROOT:-}" != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "needs real root; skipped"; exit 77; }
  [[ -n "$busybox" ]] || command -v busybox >/dev/null || { echo "needs busybox (busybox-static); skipped"; exit 77; }
  exec "$device_root" -- "$0" "$@"
fi

say() { echo "$(date +%T) $*"; }
# First on the device's PATH: the library starts programs in the device's
# environment (that of init, this script, as it started), not in this
# script's PATH of the moment.
bin=/run/device-programs/bin
mkdir -p "$bin"
if [[ -n "$busybox" ]]; then
  for applet in crond killall; do
    printf '#!/bin/bash\nexec %q %s "$@"\n' "$busybox" "$applet" >"$bin/$applet"
    chmod +x "$bin/$applet"
  done
  bb=$busybox
else
  ln -s "$(command -v busybox)" "$bin/crond"
  ln -s "$(command -v busybox)" "$bin/killall"
  bb=$(command -v busybox)
fi
cat >"$bin/sysinfo_update.sh" <<SCRIPT
#!/bin/sh
echo ran >>"$TMPDIR/sysinfo.log"
SCRIPT
printf '#!/bin/sh\n' >"$bin/getHddWhiteList.sh"
chmod +x "$bin"/*.sh
export PATH=$bin:$PATH
: >/usr/local/modules/files/static_crond_list

# The coming minute, or the one after when it is too close; the job runs
# then and in the minute after.  busybox crond runs a minute's jobs only if
# it started before the minute began: on a loaded host the jobs can take
# that long to write, and are written again for a minute as far off as the
# writing took, and some seconds more.
log=$TMPDIR/job.log
sunday_log=$TMPDIR/sunday.log
weekday=$(date +%w)
need=15
for try in 1 2 3; do
  now=$(date +%s)
  start=$(( (now / 60 + 1) * 60 ))
  while (( start - now < need )); do start=$((start + 60)); done
  first=$(date -d "@$start" +%-M) second_run=$(date -d "@$((start + 60))" +%-M)
  ${emulator:+"$emulator"} "$crondctl" create 1 "$first,$second_run" '*' '*' '*' '*' "echo ran >> $log" real
  # Day of week 7 is Sunday: the job runs on Sundays only (busybox reads a 7
  # as a parse error and would run it every day).
  ${emulator:+"$emulator"} "$crondctl" create 1 "$first" '*' '*' '*' 7 "echo sunday >> $sunday_log" sunday
  ${emulator:+"$emulator"} "$crondctl" rebuild
  (( $(date +%s) < start )) && break
  need=$(( $(date +%s) - now + 10 ))
  (( try < 3 )) || { say "the jobs were written after their minute began, $try times"; exit 1; }
  say "the jobs were written after minute $first began: once more"
  for module in real sunday; do ${emulator:+"$emulator"} "$crondctl" delete-all "$module" >/dev/null; done
done
say "crontab:"
cat /var/spool/cron/crontabs/root
"$bb" pidof crond >/dev/null || { say "crond is not running"; exit 1; }

wait_for() { # FILE SECONDS
  local i
  for ((i = 0; i < $2; i++)); do
    [[ -s "$1" ]] && return 0
    sleep 1
  done
  return 1
}
say "waiting for the job at minute $first"
wait_for "$log" 120 || { say "the job did not run"; exit 1; }
say "the job ran"
sleep 2
if [[ $(date +%w) == "$weekday" ]]; then
  if [[ $weekday == 0 ]]; then
    [[ -s $sunday_log ]] || { say "the Sunday job did not run on a Sunday"; exit 1; }
  else
    [[ ! -e $sunday_log ]] || { say "the Sunday job ran on weekday $weekday"; exit 1; }
  fi
  say "the day-of-week-7 job ran only as a Sunday job would"
fi

${emulator:+"$emulator"} "$crondctl" delete real "echo ran"
grep -q "echo ran >> $log" /var/spool/cron/crontabs/root && { say "the job is still in the crontab"; exit 1; }
: >"$TMPDIR/sysinfo.log"
say "job removed; waiting past minute $second_run"
while [[ $(date +%-M) -ne $(( (second_run + 1) % 60 )) ]]; do sleep 1; done
sleep 5
[[ $(wc -l <"$log") -eq 1 ]] || { say "the removed job ran again"; exit 1; }
wait_for "$TMPDIR/sysinfo.log" 5 || { say "the every-minute line did not run after the restart"; exit 1; }
say "the removed job did not run again; the every-minute line still runs"
