#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build as a firmware build system does (DESTDIR staging), builds
# a C program against it with pkg-config, and runs that program and the
# installed crondctl in a device root.  The stand-in client is installed on
# its own, as the device's client would come from its SDK.
#   install_test.sh BUILD DEVICE_ROOT APP MAN_EPOCH   (MAN_EPOCH "none": no manual page)
set -euo pipefail
build=$1 device_root=$2 app=$3 man_epoch=$4
stage=$build/install-test/stage client=$build/install-test/client
rm -rf "$build/install-test"
DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
man=share/man/man1/crondctl.1
[[ $man_epoch != none ]] || man=
for f in include/crond_schedule.h include/crond_device.h bin/crondctl $man share/bash-completion/completions/crondctl; do
  [[ -f "$root/$f" ]] || { echo "not installed: $f"; exit 1; }
done
# The device's names belong to the device's client alone.
leaked=$(find "$stage" -name 'libxmldbc*' -o -name xmldbc.h -o -name xmldbc.pc)
[[ -z "$leaked" ]] || { echo "a plain install ships the stand-in under the device's names:"; echo "$leaked"; exit 1; }
for f in "$root"/bin/crondctl "$root"/lib*/libcrond_schedule.so.*.*.* "$root"/lib/*/libcrond_schedule.so.*.*.*; do
  [[ -e "$f" ]] || continue
  if readelf -d "$f" | grep -E -q '\((RPATH|RUNPATH)\)'; then
    echo "installed with a run path: $f"; readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)'; exit 1
  fi
done
if [[ -n $man ]]; then
  grep -q '^\.TH "crondctl" "1"' "$root/$man" || { echo "the manual page is not a roff page"; exit 1; }
  # The page carries the date of its source, never that of the build.
  want_date=$(date -u -d "@$man_epoch" +%Y-%m-%d)
  grep -q "^\.TH \"crondctl\" \"1\" \"$want_date\"" "$root/$man" ||
    { echo "the manual page is not dated $want_date:"; grep '^\.TH' "$root/$man"; exit 1; }
fi

DESTDIR=$client cmake --install "$build" --component xmldbc >/dev/null
pcdir=$(find "$stage" -name crond_schedule.pc -printf '%h\n')
client_pcdir=$(find "$client" -name xmldbc.pc -printf '%h\n')
[[ -n "$pcdir" && -n "$client_pcdir" ]] || { echo "no pkg-config files installed"; exit 1; }
libdir=$(dirname "$pcdir") client_libdir=$(dirname "$client_pcdir")
[[ -e "$client_libdir/libxmldbc.so.1" ]] || { echo "the xmldbc component holds no libxmldbc.so.1"; exit 1; }
flags=$(PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs crond_schedule)
client_flags=$(PKG_CONFIG_SYSROOT_DIR=$client PKG_CONFIG_LIBDIR=$client_pcdir pkg-config --cflags --libs xmldbc)
[[ "$flags" == *"-I$stage"* && "$flags" == *"-L$libdir"* ]] ||
  { echo "pkg-config does not put the sysroot before the paths: $flags"; exit 1; }
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$build/install-test/app" "$app" $flags $client_flags
out=$(LD_LIBRARY_PATH=$libdir:$client_libdir "$device_root" -- "$build/install-test/app")
echo "$out"
[[ "$out" == "/usr/bin/backup 1" ]]
# The installed tool runs with the installed library and client.
out=$("$device_root" -- env LD_LIBRARY_PATH="$libdir:$client_libdir" \
      sh -c "'$root/bin/crondctl' add daily m /bin/job && '$root/bin/crondctl' render m")
echo "$out"
[[ "$out" == $'m 1\n0 0 * * * /bin/job' ]]
