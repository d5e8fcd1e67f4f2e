#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a C program against it with
# pkg-config, and runs that program in a device root.
set -euo pipefail
build=$1 device_root=$2 app=$3
prefix=$build/install-test
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name crond_schedule.pc -printf '%h\n')
export PKG_CONFIG_PATH=$libdir
for f in include/crond_schedule.h include/xmldbc.h; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done
cc -std=c99 -Wall -Wextra -Werror -o "$prefix/app" "$app" $(pkg-config --cflags --libs crond_schedule xmldbc)
out=$(LD_LIBRARY_PATH=$(dirname "$libdir") "$device_root" -- "$prefix/app")
echo "$out"
[[ "$out" == "/usr/bin/backup 1" ]]
