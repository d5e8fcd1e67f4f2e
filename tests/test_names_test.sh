#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The names CTest gives the tests of a build: one word each, and for a
# parameterised test its case's own name, never a value printed beside it
# (an object's bytes hold addresses that change from build to build) nor a
# bare index.
set -euo pipefail
build=$1
names=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[[ -n "$names" ]] || { echo "ctest lists no tests in $build"; exit 1; }
bad=$(grep -E ' |GetParam|/[0-9]+$' <<<"$names" || true)
if [[ -n "$bad" ]]; then
  echo "test names that are not their case's:"
  echo "$bad"
  exit 1
fi
