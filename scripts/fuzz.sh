#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer programs (preset "fuzz": clang, address and undefined-
# behaviour sanitizers, in build/fuzz) and runs each for FUZZ_SECONDS seconds (60 when unset)
# over a copy of its seeds (fuzz/corpus/<entry>/) and its regression inputs, with the words of
# fuzz/dict/<entry>.dict when there is one (the text lots' identifiers), printing each
# program's executions per second. Exits 1 when any program found a fault (a crash, an abort,
# a sanitizer report, a leak, an input slower than 10 s): the input is kept in
# build/fuzz/findings/<entry>/; with its fix it goes into fuzz/regressions/<entry>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

bash scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin="$PWD/build/fuzz/bin"
run=build/fuzz/run
rm -rf "$run"
mkdir -p "$run"
shopt -s nullglob
programs=("$bin"/fuzz_*)
if [ ${#programs[@]} -eq 0 ]; then
  echo "fuzz: no programs in $bin" >&2
  exit 1
fi

failed=()
printf '%-18s %10s %12s  %s\n' entry runs "execs/s" result
for program in "${programs[@]}"; do
  entry="${program##*/fuzz_}"
  corpus="$run/corpus/$entry"
  findings="build/fuzz/findings/$entry/"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  inputs=("fuzz/corpus/$entry")
  [ -d "fuzz/regressions/$entry" ] && inputs+=("fuzz/regressions/$entry")
  options=()
  [ -f "fuzz/dict/$entry.dict" ] && options+=("-dict=fuzz/dict/$entry.dict")
  log="$run/$entry.log"
  # New inputs go to the first folder, the run's own copy: the committed seeds stay as they are.
  set +e
  KELNFE_HOME="$bin" "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings" "${options[@]}" "$corpus" "${inputs[@]}" >"$log" 2>&1
  status=$?
  set -e
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  if [ $status -eq 0 ]; then
    result=clean
  else
    found=("$findings"*)
    result="FAULT (status $status): ${found[*]:-see $log}"
    failed+=("$entry")
  fi
  printf '%-18s %10s %12s  %s\n' "$entry" "${runs:-?}" "${rate:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  for entry in "${failed[@]}"; do
    echo "--- $entry: $run/$entry.log" >&2
    grep -a -m 12 -E 'ERROR|SUMMARY|runtime error|terminate called|what\(\)|#[0-9]+ 0x' "$run/$entry.log" >&2 || true
  done
  echo "fuzz: faults found by: ${failed[*]}" >&2
  exit 1
fi
