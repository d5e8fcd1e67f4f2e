# SPDX-License-Identifier: MIT
# The guest's side of a power-cut round (run by busybox sh on the device).
#   power-cut-guest.sh MODE SEED NEXT_KEY PRESENT_KEYS...
# First what a device does after the power came back: is the crontab what a
# rebuild would write, does one rebuild make it so.  Then job changes until
# the power goes: MODE "random" changes on and on; MODE "returned" makes a
# few and then stays idle after the last add returned.  Every change is
# logged before it starts and after crondctl returned, so that the host
# knows which changes a call reported done.  SEED seeds the shell's RANDOM,
# so that a campaign's seed also gives each boot its sequence of changes.
mode=$1 RANDOM=$2 key=$3
shift 3
present="$*"
stage() { read up idle </proc/uptime; echo "@@stage $up $*"; }
stage guest script

stage crondctl crontab --check
crondctl crontab --check >/dev/null
echo "@@check-before $?"
stage crondctl rebuild
crondctl rebuild >/dev/null
echo "@@rebuild $?"
stage crondctl crontab --check
crondctl crontab --check >/dev/null
echo "@@check-after $?"
echo "@@ready"

add() {
  k=$key
  key=$((key + 1))
  echo "@@start add $k"
  if crondctl add daily pc "echo job-$k-end" --hour $((k % 24)) >/dev/null 2>&1; then
    echo "@@done add $k"
    present="$present $k"
  else
    echo "@@fail add $k"
  fi
  last=$k
}
delete() {
  set -- $present
  [ $# -gt 0 ] || { add; return; }
  n=$((RANDOM % $# + 1))
  eval k=\${$n}
  echo "@@start delete $k"
  if crondctl delete pc "job-$k-end" >/dev/null 2>&1; then
    echo "@@done delete $k"
  else
    echo "@@fail delete $k"
  fi
  rest=
  for p in $present; do [ "$p" = "$k" ] || rest="$rest $p"; done
  present=$rest
}

if [ "$mode" = returned ]; then
  i=$((RANDOM % 3))
  while [ $i -gt 0 ]; do
    if [ $((RANDOM % 2)) -eq 0 ]; then add; else delete; fi
    i=$((i - 1))
  done
  add
  echo "@@returned $last"
  sleep 60
  exit 0
fi
# Should the host never cut the power, the device powers off by itself.
end=$(($(date +%s) + 120))
while [ "$(date +%s)" -lt $end ]; do
  r=$((RANDOM % 10))
  if [ $r -lt 6 ]; then
    add
  elif [ $r -lt 9 ]; then
    delete
  else
    echo "@@start rebuild"
    crondctl rebuild >/dev/null 2>&1
    echo "@@done rebuild $?"
  fi
done
