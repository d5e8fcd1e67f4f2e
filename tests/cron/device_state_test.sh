#!/bin/sh
# SPDX-License-Identifier: MIT
# What the library starts on the emulated NAS is the device's, whatever the
# caller's state.  A caller with a state of its own (SIGTERM ignored, umask
# 000, TZ and SHELL of its own, PATH leading to impostors in its folder on
# another mount, a file size limit, a descriptor without close-on-exec)
# stores a job and rebuilds, then adds one: the restarted busybox crond has the environment, folder, umask,
# signals, limits and descriptors the device's had; one crond runs after a
# second add; a job added so runs on its minute, once.  Then, under strict
# overcommit (ratio 95), a program holding 120 MiB adds, deletes and
# rebuilds with result 0.
#   device_state_test.sh DEVICE_VM ARMHF_BUILD SCRATCH
set -eu

if [ "${1:-}" != --inside ]; then
  device_vm=$1 build=$2 scratch=$3
  mkdir -p "$scratch"
  exec "$device_vm" --build "$build" --image "$scratch/device-state.img" --fresh --timeout 300 \
    --put "$build/tests/big_caller" --put "$(dirname "$0")/guest_clock.sh" \
    --put "$(dirname "$0")/guest_state.sh" --script "$0" --inside
fi

say() { echo "$(date -u +%T) $*"; }
fail() { say "FAIL: $*"; exit 1; }
. /tmp/job/files/guest_clock.sh
. /tmp/job/files/guest_state.sh
crond_pids() { pidof crond || true; }
# one_crond: the pid of the one crond, once a stopped daemon is gone (killall
# does not wait for it: for a moment after a restart both can be listed);
# fails when more than one is still there after some seconds.
one_crond() {
  _i=0
  while [ "$(echo $(crond_pids) | wc -w)" -ne 1 ]; do
    [ $_i -lt 10 ] || return 1
    sleep 1
    _i=$((_i + 1))
  done
  crond_pids
}

: >/usr/local/modules/files/static_crond_list
printf '#!/bin/sh\n' >/usr/sbin/sysinfo_update.sh
chmod 755 /usr/sbin/sysinfo_update.sh
one_crond >/dev/null || fail "not one crond at the start: $(crond_pids)"
# The device's state of a crond the library restarted: from a quiet caller.
# (busybox ash execs the last command of "sh -c" with SIGQUIT ignored, so it
# differs from the crond init started in that alone.)
crondctl rebuild || fail "the quiet caller's rebuild failed"
before=$(one_crond) || fail "not one crond after the quiet caller's rebuild: $(crond_pids)"
state "$before" >/tmp/state.before

# The odd caller's folder is a mount of its own, holding impostors.
mkdir -p /mnt/data
mount -t tmpfs data /mnt/data
for p in killall crond access_mtd; do
  printf '#!/bin/sh\ntouch /tmp/impostor-ran\n' >/mnt/data/$p
  chmod 755 /mnt/data/$p
done

odd_caller() {
  (
    trap '' TERM
    umask 000
    cd /mnt/data
    ulimit -f 4
    export TZ=Asia/Tokyo SHELL=/bin/false PATH=".:$PATH"
    exec 9>/mnt/data/usb.db
    "$@"
  )
}
odd_caller crondctl create 1 1 '*' '*' '*' '*' 'echo ran >> /tmp/job.log' odd >/dev/null || fail "the odd caller's job was not stored"
odd_caller crondctl rebuild || fail "the odd caller's rebuild failed"
after=$(one_crond) || fail "not one crond after the odd caller's rebuild: $(crond_pids)"
[ "$after" != "$before" ] || fail "crond was not restarted"
state "$after" >/tmp/state.after
if ! diff /tmp/state.before /tmp/state.after; then
  fail "the restarted crond's state differs from the device's (above)"
fi
[ ! -e /tmp/impostor-ran ] || fail "a program of the caller's folder ran"
# The second add restarts crond again: the daemon that runs the job.  A
# Tuesday, before 12:01.
restart_before "2030-01-01 12:00:30" "2030-01-01 12:01:00" odd_caller crondctl add daily other 'echo other' --hour 4
one_crond >/dev/null || fail "not one crond after the second add: $(crond_pids)"
umount /mnt/data || fail "the caller's disk is held"
say "the restarted crond has the device's state; one crond after two adds; the disk is free"
wait_for /tmp/job.log "2030-01-01 12:01:40" || fail "the job did not run at 12:01"
sleep 2
[ "$(wc -l </tmp/job.log)" -eq 1 ] || fail "the job did not run once at 12:01"
say "the odd caller's job ran once at 12:01"

# Strict overcommit, as small devices run: a big caller must still work.
echo 2 >/proc/sys/vm/overcommit_memory
echo 95 >/proc/sys/vm/overcommit_ratio
big=/tmp/job/files/big_caller
$big 120 add big '/usr/bin/big-job' || fail "the big caller's add"
grep -q '/usr/bin/big-job' /var/spool/cron/crontabs/root || fail "the big caller's job is not in the crontab"
$big 120 delete big 'big-job' || fail "the big caller's delete"
$big 120 rebuild big '' || fail "the big caller's rebuild"
! grep -q '/usr/bin/big-job' /var/spool/cron/crontabs/root || fail "the big caller's job is still in the crontab"
one_crond >/dev/null || fail "not one crond after the big caller: $(crond_pids)"
echo 0 >/proc/sys/vm/overcommit_memory
say "a program holding 120 MiB under strict overcommit added, deleted and rebuilt"
