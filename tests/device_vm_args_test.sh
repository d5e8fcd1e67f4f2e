#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/device-vm refuses every bad argument with one line on standard error
# that names it and status 2, before it installs, builds or boots anything.
# It runs a copy of the tool in a scratch tree whose scripts/setup fails:
# an argument the tool wrongly took for good gets as far as the setup and
# ends with 125, never with a build or a boot.
#   device_vm_args_test.sh DEVICE_VM
set -uo pipefail
device_vm=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools" "$scratch/scripts" "$scratch/in"
cp "$device_vm" "$scratch/tools/device-vm"
printf '#!/bin/sh\necho "setup reached" >&2\nexit 1\n' >"$scratch/scripts/setup"
chmod +x "$scratch/scripts/setup"
vm=$scratch/tools/device-vm
: >"$scratch/in/script.sh"

failures=0
# refused WORD ARG...: status 2, nothing on standard output, one line on
# standard error that holds WORD.
refused() {
  local word=$1
  shift
  "$vm" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$? lines
  lines=$(wc -l <"$scratch/err")
  if [[ $status -ne 2 || -s "$scratch/out" || $lines -ne 1 ]] || ! grep -qF -- "$word" "$scratch/err"; then
    echo "FAIL: device-vm $* -> status $status, $lines lines on stderr, expected 2 and one line naming '$word':"
    sed 's/^/  stderr: /' "$scratch/err"
    sed 's/^/  stdout: /' "$scratch/out" | head -n 5
    failures=$((failures + 1))
  fi
}

# A value missing at the end, for each option that takes one.
for option in --image --build --put --clock --timeout --log --script; do
  refused "$option" "$option"
done
refused "--timeout" --fresh --timeout

refused "'--bogus'" --bogus true
refused "'-x'" -x true
refused "'--fresh=yes'" --fresh=yes true

for value in abc 0 -5 1.5 10s "" 1e3 " 5" 9999999999; do
  refused "--timeout '$value'" --timeout "$value" true
done
refused "--timeout 'abc'" --timeout=abc true
for value in yesterday -1 1.5 2147483648 99999999999 "" @100 "2030-01-01"; do
  refused "--clock '$value'" --clock "$value" true
done

refused "--put '/nonexistent/file'" --put /nonexistent/file true
refused "--put '$scratch/in/missing'" --put "$scratch/in/script.sh" --put "$scratch/in/missing" true
refused "--script '/nonexistent/script.sh'" --script /nonexistent/script.sh
refused "--build '/nonexistent/build'" --build /nonexistent/build true
refused "--log '/nonexistent/folder/console.log'" --log /nonexistent/folder/console.log true
refused "--image '/nonexistent/folder/disk.img'" --image /nonexistent/folder/disk.img true
refused "--image '$scratch/in'" --image "$scratch/in" true
refused "--log '$scratch/in'" --log "$scratch/in" true

# No command at all, or only options.
refused "no command" 
refused "no command" --fresh --timeout 5
refused "no command" --

# Good arguments get past the checks to the setup (status 125 from the
# stub), and nothing was refused as a usage error.
accepted() {
  "$vm" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  if [[ $status -ne 125 ]] || ! grep -q "setup reached" "$scratch/err"; then
    echo "FAIL: device-vm $* -> status $status, expected to reach the setup (125):"
    sed 's/^/  stderr: /' "$scratch/err"
    failures=$((failures + 1))
  fi
}
accepted --timeout 5 --clock 0 true
accepted --timeout=30 --clock=2147483647 --fresh true
accepted --clock 1893456000 --put "$scratch/in/script.sh" --log "$scratch/console.log" -- --not-an-option
accepted --image "$scratch/disk.img" --build "$scratch/in" --script "$scratch/in/script.sh" --bogus-for-the-script
accepted --prepare

# Help is not an error.
"$vm" --help >"$scratch/out" 2>"$scratch/err"
status=$?
if [[ $status -ne 0 || -s "$scratch/err" ]] || ! grep -q -- "--timeout" "$scratch/out"; then
  echo "FAIL: device-vm --help -> status $status, expected 0 and the usage on standard output"
  failures=$((failures + 1))
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every bad argument refused with one line naming it, status 2"
