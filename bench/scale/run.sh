#!/usr/bin/env bash
# Scale benchmark: times talven against ninja and make on synthetic projects
# of N units, side by side in one hyperfine run per state, and measures
# peak memory; and the project scan beside the no-op Test Make. See
# README.md beside this file.
#
# usage: run.sh [-t TALVEN] [-s SCAN_BENCH] [-k K] [-w WORKDIR] [-r MIN_RUNS] [N ...]
# The same settings come from the environment: TALVEN, SCAN_BENCH, K, NS
# ("1000 10000 50000"; 200000 works as well), WORKDIR, MIN_RUNS, MAX_RUNS,
# NINJA_JOBS, SEED, and STATES (which of uptodate-decide uptodate-make
# touched-decide touched-rebuild scan to time; uptodate-decide-cold and
# uptodate-make-cold drop the page cache before every run, as root; one-rule
# times the up-to-date states chosen on a makefile of one rule as well).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

TALVEN=${TALVEN:-$root/build/run/bin/talven}
SCAN_BENCH=${SCAN_BENCH:-$root/build/bench/bin/project_scan_bench}
K=${K:-5}
NS=${NS:-"1000 10000 50000"}
WORKDIR=${WORKDIR:-/tmp/talven-scale}
MIN_RUNS=${MIN_RUNS:-5}
MAX_RUNS=${MAX_RUNS:-50}
SEED=${SEED:-1}
STATES=${STATES:-"uptodate-decide uptodate-make touched-decide touched-rebuild scan"}
# talven runs its command file one line after another, so the timed rebuild
# gives ninja one job too; the figure compares the tools, not parallelism.
NINJA_JOBS=${NINJA_JOBS:-1}

usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}

while getopts "t:s:k:w:r:h" opt; do
  case $opt in
    t) TALVEN=$OPTARG ;;
    s) SCAN_BENCH=$OPTARG ;;
    k) K=$OPTARG ;;
    w) WORKDIR=$OPTARG ;;
    r) MIN_RUNS=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -gt 0 ]; then NS="$*"; fi

for tool in hyperfine ninja make python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done

have_talven=1
if [ ! -x "$TALVEN" ]; then
  echo "run.sh: no talven at $TALVEN; timing ninja and make only" >&2
  have_talven=0
else
  TALVEN=$(cd "$(dirname "$TALVEN")" && pwd)/$(basename "$TALVEN")
fi
# The commands each state times, as NAME=COMMAND: the up-to-date check, the
# up-to-date build and the rebuild after one header was touched.
decide=(); build=(); rebuild=()
if [ $have_talven = 1 ]; then
  decide+=("talven -T -X=$TALVEN -T -X build.mak")
  build+=("talven -X=$TALVEN -X build.mak")
  rebuild+=("talven -X=$TALVEN -X build.mak")
fi
decide+=("ninja -n=ninja -n" "make -n=make -n")
build+=("ninja=ninja" "make -q=make -q")
rebuild+=("ninja -j$NINJA_JOBS=ninja -j $NINJA_JOBS" "make=make")
if [ -x "$SCAN_BENCH" ]; then
  SCAN_BENCH=$(cd "$(dirname "$SCAN_BENCH")" && pwd)/$(basename "$SCAN_BENCH")
fi

generate="python3 $here/generate.py"
. "$here/scratch.sh"

if [ -x /usr/bin/time ]; then
  peak_rss() { # peak_rss OUTFILE COMMAND... : writes the maximum RSS in KiB
    local out=$1; shift
    /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 || true
  }
else
  peak_rss() {
    local out=$1; shift
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
open(sys.argv[1], "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' \
      "$out" "$@"
  }
fi

# talven_counts: "made/up to date" as talven's Test Make reports its rules,
# or its exit status when it failed.
talven_counts() {
  local log=$scratch/decide.log status=0
  "$TALVEN" -T -X build.mak >"$log" 2>&1 || status=$?
  if [ $status != 0 ]; then echo "exit $status (see $log)"; return; fi
  echo "$(grep -c -- '\.\.\.make' "$log" || true)/$(grep -c -- '\.\.\.is up to date' "$log" || true)"
}

check() { # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then
    echo "  ok: $1 ($3)"
  else
    echo "  MISMATCH: $1: want $2, got $3" | tee -a "$results/mismatches.txt"
  fi
}

# time_state STATE PREPARE NAME=COMMAND...: one hyperfine run, then the peak
# memory of each command once, after the same preparation.
time_state() {
  local n=$1 state=$2 prepare=$3; shift 3
  case " $STATES " in *" $state "*) ;; *) return 0 ;; esac
  local args=(-N --warmup 1 --min-runs "$MIN_RUNS" --max-runs "$MAX_RUNS"
              --export-json "$results/n$n-$state.json" --style basic)
  [ -n "$prepare" ] && args+=(--prepare "$prepare")
  local spec
  for spec in "$@"; do args+=(-n "${spec%%=*}" "${spec#*=}"); done
  echo "== N=$n $state"
  hyperfine "${args[@]}"
  : >"$results/n$n-$state.rss"
  for spec in "$@"; do
    [ -n "$prepare" ] && $prepare
    # shellcheck disable=SC2086  # the command is split into words on purpose
    peak_rss "$scratch/rss" ${spec#*=}
    printf '%s\t%s\n' "${spec%%=*}" "$(tail -n 1 "$scratch/rss")" >>"$results/n$n-$state.rss"
  done
}

# The cold states empty the page cache before each run (and each peak
# memory measurement), so that every file, the programs' own included,
# comes from the disk.
drop_caches=$scratch/drop-caches.sh
printf '#!/bin/sh\nsync\necho 3 >/proc/sys/vm/drop_caches\n' >"$drop_caches"
chmod +x "$drop_caches"
case " $STATES " in
  *"-cold "*)
    if ! "$drop_caches" 2>/dev/null; then
      echo "run.sh: the cold states need root to drop the page cache" >&2
      exit 1
    fi ;;
esac

# time_uptodate N DIR: the all-up-to-date states, warm and cold.
time_uptodate() {
  local n=$1 dir=$2
  $generate stamp "$dir" clean
  time_state "$n" uptodate-decide "" "${decide[@]}"
  time_state "$n" uptodate-make "" "${build[@]}"
  time_state "$n" uptodate-decide-cold "$drop_caches" "${decide[@]}"
  time_state "$n" uptodate-make-cold "$drop_caches" "${build[@]}"
}

rm -f "$results/mismatches.txt"
for n in $NS; do
  dir=$WORKDIR/n$n
  rm -rf "$dir"
  # The report shows this run only, not the states an earlier run timed.
  rm -f "$results/n$n-"*.json "$results/n$n-"*.rss "$results/n$n-scan.txt"
  $generate generate "$dir" -n "$n" -k "$K" --seed "$SEED"
  cd "$dir"
  read -r rules dependents < <(python3 -c 'import json
m = json.load(open("manifest.json"))
print(len(m["outputs"]), len(m["dependents"]))')

  echo "== N=$n first build"
  ninja -j 4 >/dev/null
  make -q || { echo "run.sh: make finds work after ninja built everything" >&2; exit 1; }
  if [ $have_talven = 1 ]; then
    "$TALVEN" -X build.mak >"$scratch/first.log" 2>&1 ||
      { echo "run.sh: talven -X failed; see $scratch/first.log" >&2; exit 1; }
  fi

  echo "== N=$n checks"
  $generate stamp "$dir" clean
  check "make -q, all up to date" 0 "$(make -q >/dev/null 2>&1; echo $?)"
  check "ninja -n, all up to date" 0 "$(ninja -n | grep -c ' cat ' || true)"
  if [ $have_talven = 1 ]; then
    check "talven -T -X, all up to date" "0/$rules" "$(talven_counts)"
  fi
  $generate stamp "$dir" touched
  check "ninja -n, one header touched" "$dependents" "$(ninja -n | grep -c ' cat ' || true)"
  check "make -n, one header touched" "$dependents" "$(make -n | grep -c '^cat ' || true)"
  if [ $have_talven = 1 ]; then
    check "talven -T -X, one header touched" "$dependents/$((rules - dependents))" "$(talven_counts)"
  fi
  $generate stamp "$dir" clean

  time_uptodate "$n" "$dir"
  $generate stamp "$dir" touched
  time_state "$n" touched-decide "" "${decide[@]}"
  time_state "$n" touched-rebuild "$generate stamp $dir touched" "${rebuild[@]}"
  $generate stamp "$dir" clean
  # The scan that Project > Dependencies runs (ALL) and the no-op Test Make,
  # one after the other in one process, as many times as hyperfine's runs.
  case " $STATES " in
    *" scan "*)
      if [ -x "$SCAN_BENCH" ]; then
        echo "== N=$n scan"
        "$SCAN_BENCH" build.mak "$MIN_RUNS" | tee "$results/n$n-scan.txt"
      else
        echo "run.sh: no project_scan_bench at $SCAN_BENCH; scan left out" >&2
      fi ;;
  esac
  cd - >/dev/null
done

# The makefile of one rule: what start-up costs beside the tools' own.
reported=$NS
case " $STATES " in
  *" one-rule "*)
    dir=$WORKDIR/one-rule
    rm -rf "$dir"
    rm -f "$results/n1rule-"*.json "$results/n1rule-"*.rss
    $generate one-rule "$dir"
    cd "$dir"
    echo "== one rule: first build and checks"
    ninja >/dev/null
    $generate stamp "$dir" clean
    check "ninja -n, one rule up to date" 0 "$(ninja -n | grep -c ' cat ' || true)"
    if [ $have_talven = 1 ]; then
      check "talven -T -X, one rule up to date" "0/1" "$(talven_counts)"
    fi
    time_uptodate 1rule "$dir"
    cd - >/dev/null
    reported="$NS 1rule" ;;
esac

# shellcheck disable=SC2086  # one argument per N
python3 "$here/report.py" "$results" $reported | tee "$results/summary.txt"
if [ -s "$results/mismatches.txt" ]; then
  echo "run.sh: the tools disagree on what is out of date; see $results/mismatches.txt" >&2
  exit 1
fi
