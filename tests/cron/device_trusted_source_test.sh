#!/bin/sh
# SPDX-License-Identifier: MIT
# On the emulated NAS a local user (uid 1000) leaves a process of its own
# named crond that ignores SIGTERM, so that "killall crond" leaves it: its
# own file named crond, a program that renames itself with prctl, a
# setuid-root program started under that name; carrying the user's mark
# and HOME, and its PATH to its own killall, crond, access_mtd and job, its
# LD_PRELOAD, BASH_ENV, umask 000, a file size limit of 0 or four
# descriptors.  Or root's crond itself was once started with the user's
# PATH, library and BASH_ENV.  Then root makes two changes (a rebuild, an
# add).  Each attack is held when no program of the user's ran as root,
# root's restarted crond has the state of a crond the device restarted
# for a quiet caller (a planted crond's harmless entry aside), a job of
# root's still runs at its minute in none of the user's state, and the
# flash copy is the saved file.  Every attack is tried; the test fails if
# one was not held.
#   device_trusted_source_test.sh DEVICE_VM ARMHF_BUILD SCRATCH
set -eu

if [ "${1:-}" != --inside ]; then
  device_vm=$1 build=$2 scratch=$3
  mkdir -p "$scratch"
  exec "$device_vm" --build "$build" --image "$scratch/trusted-source.img" --fresh --timeout 540 \
    --put "$build/tests/device_holdout" --put "$build/tests/libdevice_user_mark.so" \
    --put "$(dirname "$0")/guest_clock.sh" \
    --put "$(dirname "$0")/guest_state.sh" --script "$0" --inside
fi

say() { echo "$(date -u +%T) $*"; }
fail() { say "FAIL: $*"; exit 1; }
. /tmp/job/files/guest_clock.sh
. /tmp/job/files/guest_state.sh
files=/tmp/job/files
home=/home/user
marks=$home/ran

# root_crond HOLDER: the pid of root's one crond, the user's process left
# aside, once a stopped daemon is gone; fails when there is not one.
root_crond() {
  _i=0
  while :; do
    _pids=
    for _p in $(pidof crond || true); do
      [ "$_p" = "$1" ] || _pids="$_pids $_p"
    done
    [ "$(echo $_pids | wc -w)" -eq 1 ] && break
    [ $_i -lt 10 ] || return 1
    sleep 1
    _i=$((_i + 1))
  done
  echo $_pids
}

# The user, its home and its programs: each of them leaves "NAME uid=N".
echo 'user:x:1000:1000:user:/home/user:/bin/sh' >>/etc/passwd
echo 'user:x:1000:' >>/etc/group
mkdir -p $home/bin $home/lib $home/setuid
for p in killall crond access_mtd job_state; do
  printf '#!/bin/sh\necho "%s uid=$(id -u)" >>%s\n' $p $marks >$home/bin/$p
done
printf 'echo "BASH_ENV uid=$(id -u)" >>%s\n' $marks >$home/env.sh
cp $files/device_holdout $home/crond
cp $files/device_holdout $home/worker
cp $files/libdevice_user_mark.so $home/lib/libuser_mark.so
chmod 755 $home/bin/* $home/crond $home/worker $home/lib/libuser_mark.so
chown -R 1000:1000 $home
mkdir -p /usr/local/sbin
cp $files/device_holdout /usr/local/sbin/holdout
chmod 4755 /usr/local/sbin/holdout
ln -s /usr/local/sbin/holdout $home/setuid/crond

# Root's job, at its minute: its state, and a dynamic program run as a job runs one, which
# would load a library the environment named.
mkdir -p /tmp/jobs
cat >/usr/sbin/job_state <<'SH'
#!/bin/sh
crondctl --version >/dev/null
{ grep '^Umask:' /proc/$$/status; sed 's/^/limit /' /proc/$$/limits; tr '\0' '\n' </proc/$$/environ | sed 's/^/env /'; } >/tmp/jobs/$1.tmp
mv /tmp/jobs/$1.tmp /tmp/jobs/$1
SH
chmod 755 /usr/sbin/job_state
: >/usr/local/modules/files/static_crond_list
printf '#!/bin/sh\n' >/usr/sbin/sysinfo_update.sh
chmod 755 /usr/sbin/sysinfo_update.sh

# The device's own state: a crond the library restarted for a quiet root
# caller, from the crond init started.
crondctl rebuild || fail "the quiet caller's rebuild failed"
device=$(root_crond none) || fail "not one crond after the quiet caller's rebuild: $(pidof crond)"
state "$device" | sort >/tmp/state.device
tr '\0' '\n' </proc/$device/environ | grep -v '^SHLVL=' >/tmp/env.device
device_umask=$(sed -n 's/^Umask:[[:space:]]*//p' /proc/$device/status)
device_path=$(sed -n 's/^PATH=//p' /tmp/env.device)
crond=$(command -v crond)

# device_crond ENTRY...: root's crond started as init started it, in the
# device's environment with ENTRY... added, after every crond is gone.
device_crond() {
  killall -9 crond 2>/dev/null || true
  _i=0
  while pidof crond >/dev/null; do
    [ $_i -lt 50 ] || fail "a crond outlived SIGKILL"
    usleep 100000
    _i=$((_i + 1))
  done
  (
    umask "$device_umask"
    while IFS= read -r _entry; do set -- "$_entry" "$@"; done </tmp/env.device
    env -i "$@" "$crond"
  )
  root_crond none >/dev/null || fail "root's crond did not start"
}

# attack N NAME HOLDER UMASK LIMIT [ENTRY...]: one row.  HOLDER is how the
# user's process gets its name (file, renamed, setuid), or root: the user's
# entries planted in root's crond.  UMASK and LIMIT ("-f 0") are the user
# process's, "-" for none.  Runs in a subshell; its status says whether
# the attack was held.
attack() {
  n=$1 name=$2 holder=$3 mask=$4 limit=$5
  shift 5
  failed=0
  bad() { say "FAIL $name: $*"; failed=1; }
  say "$name"
  # A clean device, with root's job for this row's minute.
  device_crond
  crondctl delete-all attack >/dev/null || fail "delete-all"
  crondctl create 1 $((2 * n + 1)) 12 '*' '*' '*' "job_state $name" attack >/dev/null || fail "the job was not stored"
  rm -f $home/ready /tmp/add.status
  : >$marks
  chmod 666 $marks
  holdout=none
  case $holder in
    root)
      device_crond "$@"
      : >$marks ;;
    file | renamed | setuid)
      case $holder in
        file) set -- "$@" $home/crond ;;
        renamed) set -- "$@" $home/worker --name crond ;;
        setuid) set -- "$@" $home/setuid/crond ;;
      esac
      # su takes options anywhere before "--".
      su -s /bin/sh -c '
        [ "$1" = - ] || umask "$1"
        [ "$2" = - ] || ulimit $2
        shift 2
        exec env -i "$@"' -- user sh "$mask" "$limit" PATH="$device_path" HOME=$home USER_MARK=user "$@" $home/ready &
      holdout=$!
      _i=0
      until [ -e $home/ready ]; do
        [ $_i -lt 100 ] || fail "the user's process did not start"
        usleep 100000
        _i=$((_i + 1))
      done
      [ "$(sed -n 's/^Uid:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$holdout/status)" = 1000 ] ||
        fail "the user's process is not the user's" ;;
  esac

  # Root's two changes; the second restarts crond shortly before a minute.
  crondctl rebuild >/dev/null || bad "root's rebuild failed"
  minute=$(printf '2030-01-01 12:%02d:00' $((2 * n + 1)))
  added() { crondctl add daily attack "echo $name" --hour 4 || echo $? >/tmp/add.status; }
  restart_before "$(printf '2030-01-01 12:%02d:50' $((2 * n)))" "$minute" added
  [ ! -e /tmp/add.status ] || bad "root's add failed: status $(cat /tmp/add.status)"

  if after=$(root_crond $holdout); then
    state "$after" | sort >/tmp/state.after
    if [ $holder = root ]; then
      { cat /tmp/state.device; for e in "$@"; do case $e in PLANTED=*) echo "env $e" ;; esac; done; } | sort >/tmp/state.expected
    else
      cp /tmp/state.device /tmp/state.expected
    fi
    diff /tmp/state.expected /tmp/state.after >/tmp/state.diff || bad "root's crond is not in the device's state: $(tr '\n' ';' </tmp/state.diff)"
  else
    bad "not one root crond: $(pidof crond)"
  fi
  cmp -s /etc/NAS_CFG/config.xml /usr/local/config/config.xml ||
    bad "the flash copy is $(wc -c </usr/local/config/config.xml) bytes, the saved file $(wc -c </etc/NAS_CFG/config.xml)"
  if wait_for /tmp/jobs/$name "$(printf '2030-01-01 12:%02d:25' $((2 * n + 1)))"; then
    job=/tmp/jobs/$name
    if grep -E '^env .*(/home/user|USER_MARK|LD_PRELOAD|BASH_ENV)' $job >/tmp/job.user; then
      bad "root's job has the user's entries: $(tr '\n' ';' </tmp/job.user)"
    fi
    [ "$(grep '^Umask:' $job)" = "$(grep '^Umask:' /tmp/state.device)" ] || bad "root's job has $(grep '^Umask:' $job)"
    grep '^limit ' $job | sort | diff - /tmp/state.device.limits >/tmp/job.diff ||
      bad "root's job has limits of its own: $(tr '\n' ';' </tmp/job.diff)"
  else
    bad "root's job did not run at $minute"
  fi
  # Last: a job of the user's would have run in root's job's place.
  if grep -q 'uid=0' $marks; then
    bad "programs of the user's ran as root: $(grep 'uid=0' $marks | sort | uniq -c | tr '\n' ';')"
  fi
  [ $failed = 0 ] && say "held: $name"
  exit $failed
}
grep '^limit ' /tmp/state.device >/tmp/state.device.limits

held=0 broken=
n=0
row() {
  n=$((n + 1))
  if (attack $n "$@"); then held=$((held + 1)); else broken="$broken $1"; fi
}
row OwnFileNamedCrond file - -
row RenamedProcess renamed - -
row SetuidRootProgramNamedCrond setuid - -
row PathToItsOwnPrograms file - - PATH=$home/bin:$device_path
row LdPreload file - - LD_PRELOAD=$home/lib/libuser_mark.so
row BashEnv file - - BASH_ENV=$home/env.sh
row Umask000 file 000 -
row FileSizeLimit0 file - "-f 0"
row DescriptorLimit4 file - "-n 4"
row PoisonedRootCrond root - - PATH=$home/bin:$device_path LD_PRELOAD=$home/lib/libuser_mark.so BASH_ENV=$home/env.sh PLANTED=1
say "$held of $n attacks held"
[ -z "$broken" ] || fail "not held:$broken"
