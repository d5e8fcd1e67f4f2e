#!/bin/sh
# SPDX-License-Identifier: MIT
# The device's own cron daemon runs the crontab the library writes: on the
# emulated NAS (tools/device-vm), busybox crond as the device starts it, and
# the library's restart of it through busybox killall.  The test sets the
# guest's clock a few seconds before the minute it waits for, so that no
# wait is longer than some seconds.  A job added for the coming minutes runs
# on its minute, and so does the fixed every-minute line; a day-of-week-7 job
# runs on a Sunday and not on a Tuesday; a removed job runs no more.
#   device_cron_test.sh DEVICE_VM ARMHF_BUILD SCRATCH
set -eu

if [ "${1:-}" != --inside ]; then
  device_vm=$1 build=$2 scratch=$3
  mkdir -p "$scratch"
  exec "$device_vm" --build "$build" --image "$scratch/device-cron.img" --fresh --timeout 300 \
    --script "$0" --inside
fi

say() { echo "$(date -u +%T) $*"; }
fail() { say "$*"; echo "crond's log:"; cat /var/log/messages; exit 1; }
# wait_until HH:MM:SS: sleeps until the guest's clock shows that time of day.
wait_until() {
  while [ "$(date -u +%T)" \< "$1" ]; do sleep 1; done
}

cat >/usr/sbin/sysinfo_update.sh <<'SH'
#!/bin/sh
echo ran >>/tmp/sysinfo.log
SH
: >/usr/local/modules/files/static_crond_list

# A Tuesday, ten seconds before 12:01.
date -u -s "2030-01-01 12:00:50" >/dev/null
crondctl create 1 1,2 '*' '*' '*' '*' 'echo ran >> /tmp/job.log' real
crondctl create 1 1 '*' '*' '*' 7 'echo sunday >> /tmp/sunday.log' sunday
crondctl rebuild
say "crontab:"
cat /var/spool/cron/crontabs/root
pidof crond >/dev/null || fail "crond is not running"
wait_until 12:01:05
[ -s /tmp/job.log ] || fail "the job did not run at 12:01"
[ -s /tmp/sysinfo.log ] || fail "the every-minute line did not run at 12:01"
[ ! -e /tmp/sunday.log ] || fail "the day-of-week-7 job ran on a Tuesday"
say "the job and the every-minute line ran at 12:01; the Sunday job did not"

# Removed just before 12:02, its second minute: it must not run then.
date -u -s "2030-01-01 12:01:55" >/dev/null
crondctl delete real "echo ran"
! grep -q 'echo ran >> /tmp/job.log' /var/spool/cron/crontabs/root || fail "the job is still in the crontab"
: >/tmp/sysinfo.log
wait_until 12:02:05
[ "$(wc -l </tmp/job.log)" -eq 1 ] || fail "the removed job ran again"
[ -s /tmp/sysinfo.log ] || fail "the every-minute line did not run after the restart"
say "the removed job did not run again; the every-minute line still runs"

# A Sunday, ten seconds before 12:01: the daemon is restarted as the library
# does it, and the day-of-week-7 job runs.
date -u -s "2030-01-06 12:00:50" >/dev/null
crondctl rebuild
wait_until 12:01:05
[ -s /tmp/sunday.log ] || fail "the day-of-week-7 job did not run on a Sunday"
say "the day-of-week-7 job ran on a Sunday"
