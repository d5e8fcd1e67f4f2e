#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A running busybox crond picks up a crontab that the library replaced by
# rename without being restarted: at its next look at its folder, whose
# change it notices every minute.  crond and killall are stand-ins that do
# nothing, so the daemon this test starts is the only one, and it is never
# restarted.
#   replaced_table_test.sh CRONDCTL DEVICE_ROOT
set -euo pipefail
crondctl=$1 device_root=$2

if [[ "${DEVICE_ROOT:-}" != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "needs real root; skipped"; exit 77; }
  command -v busybox >/dev/null || { echo "needs busybox (busybox-static); skipped"; exit 77; }
  exec "$device_root" -- "$0" "$@"
fi

say() { echo "$(date +%T) $*"; }
table=/var/spool/cron/crontabs/root
# First on the device's PATH: the library starts programs in the device's
# environment (that of init, this script, as it started), not in this
# script's PATH of the moment.
bin=/run/device-programs/bin
mkdir -p "$bin"
for program in crond killall sysinfo_update.sh getHddWhiteList.sh; do
  printf '#!/bin/sh\nexit 0\n' >"$bin/$program"
done
chmod +x "$bin"/*
export PATH=$bin:$PATH
: >/usr/local/modules/files/static_crond_list

"$crondctl" rebuild
busybox crond -f -l 0 -L "$TMPDIR/crond.log" -c /var/spool/cron/crontabs &
daemon=$!
trap 'kill $daemon 2>/dev/null || true' EXIT
sleep 1
old_inode=$(stat -c %i "$table")

# A job for the coming minute, or the one after when the coming one is too
# close to be sure the table is replaced before the daemon looks.
second=$(date +%-S)
minute=$(( ($(date +%-M) + (second > 50 ? 2 : 1)) % 60 ))
log=$TMPDIR/job.log
"$crondctl" create 1 "$minute" '*' '*' '*' '*' "echo ran >> $log" replaced
"$crondctl" rebuild
new_inode=$(stat -c %i "$table")
[[ $new_inode != "$old_inode" ]] || { say "the table was rewritten in place"; exit 1; }
[[ $(stat -c %a "$table") == 600 ]] || { say "the table's mode is $(stat -c %a "$table")"; exit 1; }
kill -0 "$daemon" || { say "the daemon died"; exit 1; }
say "table replaced (inode $old_inode -> $new_inode); waiting for minute $minute"

for ((i = 0; i < 150; i++)); do
  [[ -s "$log" ]] && break
  sleep 1
done
[[ -s "$log" ]] || { say "the running daemon did not pick up the replaced table"; cat "$TMPDIR/crond.log"; exit 1; }
say "the running daemon, never restarted, ran the job of the replaced table"
