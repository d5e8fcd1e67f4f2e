#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Devices of one build started side by side make its root disk once: one
# makes it, the others wait for it, and every one of them goes on.
#   device_vm_prepare_test.sh DEVICE_VM ARMHF_BUILD
set -euo pipefail
device_vm=$1 build=$2
rm -f "$build/device-vm-pristine.img"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for i in 1 2 3 4; do
  "$device_vm" --build "$build" --prepare >"$logs/$i" 2>&1 &
  pids+=($!)
done
failed=0
for i in 1 2 3 4; do
  wait "${pids[$((i - 1))]}" || { echo "device $i failed:"; cat "$logs/$i"; failed=1; }
done
((failed == 0)) || exit 1
made=$(cat "$logs"/* | grep -c "making the device's root disk" || true)
((made == 1)) || { echo "the root disk was made $made times"; cat "$logs"/*; exit 1; }
[[ -s "$build/device-vm-pristine.img" ]] || { echo "no root disk"; exit 1; }
echo "four devices started together: the root disk made once, each went on"
