#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a C program against it with
# pkg-config, and runs that program and the installed crondctl in a device
# root.
set -euo pipefail
build=$1 device_root=$2 app=$3
prefix=$build/install-test
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name crond_schedule.pc -printf '%h\n')
export PKG_CONFIG_PATH=$libdir
for f in include/crond_schedule.h include/crond_device.h include/xmldbc.h bin/crondctl share/man/man1/crondctl.1; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done
grep -q '^\.TH "crondctl" "1"' "$prefix/share/man/man1/crondctl.1" \
  || { echo "the manual page is not a roff page"; exit 1; }
cc -std=c99 -Wall -Wextra -Werror -o "$prefix/app" "$app" $(pkg-config --cflags --libs crond_schedule xmldbc)
out=$(LD_LIBRARY_PATH=$(dirname "$libdir") "$device_root" -- "$prefix/app")
echo "$out"
[[ "$out" == "/usr/bin/backup 1" ]]
# The installed tool finds the installed library on its own.
out=$("$device_root" -- sh -c "'$prefix/bin/crondctl' add daily m /bin/job && '$prefix/bin/crondctl' render m")
echo "$out"
[[ "$out" == $'m 1\n0 0 * * * /bin/job' ]]
