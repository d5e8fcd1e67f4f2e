#!/bin/sh
# SPDX-License-Identifier: MIT
# The device's own cron daemon runs the crontab the library writes: on the
# emulated NAS (tools/device-vm), busybox crond as the device starts it, and
# the library's restart of it through busybox killall.  The test sets the
# guest's clock some seconds before the minute it waits for (guest_clock.sh).
# A job added for the coming minutes runs
# on its minute, and so does the fixed every-minute line; a day-of-week-7 job
# runs on a Sunday and not on a Tuesday; a removed job runs no more.
#   device_cron_test.sh DEVICE_VM ARMHF_BUILD SCRATCH
set -eu

if [ "${1:-}" != --inside ]; then
  device_vm=$1 build=$2 scratch=$3
  mkdir -p "$scratch"
  exec "$device_vm" --build "$build" --image "$scratch/device-cron.img" --fresh --timeout 300 \
    --put "$(dirname "$0")/guest_clock.sh" --script "$0" --inside
fi

say() { echo "$(date -u +%T) $*"; }
fail() { say "$*"; echo "crond's log:"; cat /var/log/messages; exit 1; }
. /tmp/job/files/guest_clock.sh

cat >/usr/sbin/sysinfo_update.sh <<'SH'
#!/bin/sh
echo ran >>/tmp/sysinfo.log
SH
: >/usr/local/modules/files/static_crond_list

crondctl create 1 1,2 '*' '*' '*' '*' 'echo ran >> /tmp/job.log' real >/dev/null
crondctl create 1 1 '*' '*' '*' 7 'echo sunday >> /tmp/sunday.log' sunday >/dev/null
# A Tuesday, before 12:01.
restart_before "2030-01-01 12:00:30" "2030-01-01 12:01:00" crondctl rebuild
: >/tmp/sysinfo.log
say "crontab:"
cat /var/spool/cron/crontabs/root
pidof crond >/dev/null || fail "crond is not running"
wait_for /tmp/job.log "2030-01-01 12:01:40" || fail "the job did not run at 12:01"
wait_for /tmp/sysinfo.log "2030-01-01 12:01:40" || fail "the every-minute line did not run at 12:01"
[ ! -e /tmp/sunday.log ] || fail "the day-of-week-7 job ran on a Tuesday"
say "the job and the every-minute line ran at 12:01; the Sunday job did not"

# Removed before 12:02, its second minute: it must not run then.
: >/tmp/sysinfo.log
restart_before "2030-01-01 12:01:30" "2030-01-01 12:02:00" crondctl delete real "echo ran"
! grep -q 'echo ran >> /tmp/job.log' /var/spool/cron/crontabs/root || fail "the job is still in the crontab"
wait_for /tmp/sysinfo.log "2030-01-01 12:02:40" || fail "the every-minute line did not run after the restart"
sleep 2
[ "$(wc -l </tmp/job.log)" -eq 1 ] || fail "the removed job ran again"
say "the removed job did not run again; the every-minute line still runs"

# A Sunday, before 12:01: the daemon is restarted as the library does it,
# and the day-of-week-7 job runs.
restart_before "2030-01-06 12:00:30" "2030-01-06 12:01:00" crondctl rebuild
wait_for /tmp/sunday.log "2030-01-06 12:01:40" || fail "the day-of-week-7 job did not run on a Sunday"
say "the day-of-week-7 job ran on a Sunday"
