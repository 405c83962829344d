#!/usr/bin/env bash
# Parallel builds: times `talven -X -J` against ninja with its default job
# count, side by side in one hyperfine run per state: the scale project's
# one-header-touched rebuild, and a clean full rebuild of a generated C
# project (units compiled with cc, archived with ar, linked with cc). See
# README.md beside this file.
#
# usage: parallel.sh [-t TALVEN] [-w WORKDIR] [-r MIN_RUNS] [-n N] [-c CC_UNITS]
# The same settings come from the environment: TALVEN, WORKDIR, MIN_RUNS,
# MAX_RUNS, N (default 10000), CC_UNITS (default 1000), K, SEED, JOBS (the
# -J count, default: none, one job per core), TRIVIAL (default 1000), and
# STATES (which of touched-rebuild clean-decide cc-rebuild cc-clean-decide
# trivial-jobs to time).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

TALVEN=${TALVEN:-$root/build/run/bin/talven}
WORKDIR=${WORKDIR:-/tmp/talven-parallel}
MIN_RUNS=${MIN_RUNS:-5}
MAX_RUNS=${MAX_RUNS:-20}
N=${N:-10000}
CC_UNITS=${CC_UNITS:-1000}
K=${K:-5}
SEED=${SEED:-1}
JOBS=${JOBS:-}
TRIVIAL=${TRIVIAL:-1000}
STATES=${STATES:-"touched-rebuild clean-decide cc-rebuild cc-clean-decide trivial-jobs"}

usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}

while getopts "t:w:r:n:c:h" opt; do
  case $opt in
    t) TALVEN=$OPTARG ;;
    w) WORKDIR=$OPTARG ;;
    r) MIN_RUNS=$OPTARG ;;
    n) N=$OPTARG ;;
    c) CC_UNITS=$OPTARG ;;
    *) usage ;;
  esac
done

for tool in hyperfine ninja python3 cc ar; do
  command -v "$tool" >/dev/null || { echo "parallel.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$TALVEN" ] || { echo "parallel.sh: no talven at $TALVEN" >&2; exit 1; }
TALVEN=$(cd "$(dirname "$TALVEN")" && pwd)/$(basename "$TALVEN")

generate="python3 $here/generate.py"
. "$here/scratch.sh"

talven_jobs="$TALVEN -X -J$JOBS build.mak"
cores=$(nproc)

# first_build: talven builds the project in the current directory once, as
# the timed runs will, and the script stops if that fails.
first_build() {
  # shellcheck disable=SC2086  # the command is split into words on purpose
  $talven_jobs >"$scratch/first.log" 2>&1 ||
    { echo "parallel.sh: talven -X -J failed; see $scratch/first.log" >&2; exit 1; }
}

# time_pair NAME PREPARE TALVEN_COMMAND NINJA_COMMAND: the two side by side.
time_pair() {
  local name=$1 prepare=$2 talven_command=$3 ninja_command=$4
  case " $STATES " in *" $name "*) ;; *) return 0 ;; esac
  echo "== $name ($cores cores, load $(cut -d' ' -f1-4 /proc/loadavg))"
  hyperfine -N --warmup 1 --min-runs "$MIN_RUNS" --max-runs "$MAX_RUNS" --style basic \
    --export-json "$results/$name.json" --prepare "$prepare" \
    -n "talven ${talven_command#"$TALVEN "}" "$talven_command" -n "$ninja_command" "$ninja_command"
  python3 - "$results/$name.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
talven = next(v for k, v in runs.items() if k.startswith("talven"))
ninja = next(v for k, v in runs.items() if k.startswith("ninja"))
print(f"  median talven {talven:.3f} s, ninja {ninja:.3f} s, ratio {talven / ninja:.2f}")
PY
}

# time_state NAME PREPARE: talven with jobs and ninja, side by side.
time_state() {
  time_pair "$1" "$2" "$talven_jobs" ninja
}

# time_clean_decide NAME DIR: Test Make against ninja -n with every output
# of the project in DIR missing, its directories there but empty.
time_clean_decide() {
  local name=$1 dir=$2
  printf '#!/bin/sh\ncd "%s" && rm -rf obj lib bin && mkdir obj lib bin\n' "$dir" >"$scratch/clean-$name.sh"
  chmod +x "$scratch/clean-$name.sh"
  time_pair "$name" "$scratch/clean-$name.sh" "$TALVEN -T -X build.mak" "ninja -n"
}

# The scale project with one header touched: ninja builds it first, talven
# must then find nothing to do.
dir=$WORKDIR/n$N
rm -rf "$dir"
$generate generate "$dir" -n "$N" -k "$K" --seed "$SEED"
cd "$dir"
ninja >/dev/null
$generate stamp "$dir" clean
first_build
time_state touched-rebuild "$generate stamp $dir touched"
time_clean_decide clean-decide "$dir"

# The C project, built from nothing each time.
dir=$WORKDIR/cc$CC_UNITS
rm -rf "$dir"
$generate generate "$dir" -n "$CC_UNITS" -k "$K" --seed "$SEED" --cc
cd "$dir"
first_build
./bin/prog.exe || { echo "parallel.sh: the program talven built does not run" >&2; exit 1; }
# hyperfine runs the preparation without a shell, so it is a script.
printf '#!/bin/sh\ncd "%s" && rm -rf obj lib bin && mkdir obj lib bin\n' "$dir" >"$scratch/clean-cc.sh"
chmod +x "$scratch/clean-cc.sh"
time_state cc-rebuild "$scratch/clean-cc.sh"
time_clean_decide cc-clean-decide "$dir"

# Jobs that each run `true` and make nothing, so that every run runs them all.
dir=$WORKDIR/trivial$TRIVIAL
rm -rf "$dir"
$generate trivial "$dir" -n "$TRIVIAL"
cd "$dir"
time_state trivial-jobs true
