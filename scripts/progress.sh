# SPDX-License-Identifier: MIT
# Sourced by the scripts whose steps run for minutes: a step's output goes
# to its log, and a line of progress comes at least every PROGRESS_SECONDS
# (default 30), so that no step is silent for long.

# What LOG says of its progress: make's percentage, Ninja's count, CTest's
# count of tests run, else its last line.
progress_of() {
  local log=$1 last
  last=$(grep -aoE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test' "$log" 2>/dev/null | tail -n 1)
  case $last in
    *%\]) last=${last#[}; echo "built ${last%]}" | tr -s ' ' ;;
    \[*) last=${last#[}; echo "built ${last%]} steps" ;;
    *Test) last=${last% Test}; echo "${last// /} tests run, $(grep -acE '^ *[0-9]+/[0-9]+ Test .*\*\*\*(Failed|Timeout|Exception|Not Run)' "$log") failed" ;;
    *) tail -n 1 "$log" 2>/dev/null | cut -c1-100 ;;
  esac
}

# with_progress LABEL LOG COMMAND...: runs COMMAND with its output added
# to LOG, says how far it got every PROGRESS_SECONDS, and gives its status.
with_progress() {
  local label=$1 log=$2
  shift 2
  "$@" >>"$log" 2>&1 &
  wait_with_progress "$label" "$log" $!
}

# wait_with_progress LABEL LOG PID [FUNCTION]: waits for PID, started in
# the background with its output in LOG, with a line of progress every
# PROGRESS_SECONDS (FUNCTION LOG prints it; progress_of by default); gives
# its status.
wait_with_progress() {
  local label=$1 log=$2 pid=$3 of=${4:-progress_of} every=${PROGRESS_SECONDS:-30}
  local start=$SECONDS next=$((SECONDS + every))
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if ((SECONDS >= next)); then
      echo "  $label: $("$of" "$log") ($((SECONDS - start)) s)"
      next=$((SECONDS + every))
    fi
  done
  wait "$pid"
}
