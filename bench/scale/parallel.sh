#!/usr/bin/env bash
# Parallel builds: times `talven -X -J` against ninja with its default job
# count, side by side in one hyperfine run per state: the scale project's
# one-header-touched rebuild, and a clean full rebuild of a generated C
# project (units compiled with cc, archived with ar, linked with cc), also
# with its compiles sent to two distccd daemons on loopback. See README.md
# beside this file.
#
# usage: parallel.sh [-t TALVEN] [-w WORKDIR] [-r MIN_RUNS] [-n N] [-c CC_UNITS]
# The same settings come from the environment: TALVEN, WORKDIR, MIN_RUNS,
# MAX_RUNS, N (default 10000), CC_UNITS (default 1000), K, SEED, JOBS (the
# -J count, default: none, one job per core), TRIVIAL (default 1000),
# DISTCC_JOBS (the jobs of every build in cc-distcc, default one per core),
# and STATES (which of touched-rebuild clean-decide cc-rebuild
# cc-clean-decide trivial-jobs cc-distcc to time).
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
DISTCC_JOBS=${DISTCC_JOBS:-$(nproc)}
STATES=${STATES:-"touched-rebuild clean-decide cc-rebuild cc-clean-decide trivial-jobs cc-distcc"}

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

# timed NAME: whether STATES names the state.
timed() {
  case " $STATES " in *" $1 "*) return 0 ;; *) return 1 ;; esac
}

# time_group NAME PREPARE TALVEN_COMMAND NINJA_COMMAND [TALVEN_COMMAND
# NINJA_COMMAND ...]: all side by side in one hyperfine run, each talven
# command beside the ninja command after it; with several pairs, each pair
# is also compared with the first.
time_group() {
  local name=$1 prepare=$2 command
  shift 2
  timed "$name" || return 0
  local named=()
  for command in "$@"; do
    case $command in
      "$TALVEN "*) named+=(-n "talven ${command#"$TALVEN "}" "$command") ;;
      *) named+=(-n "$command" "$command") ;;
    esac
  done
  echo "== $name ($cores cores, load $(cut -d' ' -f1-4 /proc/loadavg))"
  hyperfine -N --warmup 1 --min-runs "$MIN_RUNS" --max-runs "$MAX_RUNS" --style basic \
    --export-json "$results/$name.json" --prepare "$prepare" "${named[@]}"
  python3 - "$results/$name.json" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
pairs = list(zip(medians[0::2], medians[1::2]))
for n, (talven, ninja) in enumerate(pairs):
    line = f"  median talven {talven:.3f} s, ninja {ninja:.3f} s, ratio {talven / ninja:.2f}"
    if n:
        line += (f"; beside pair 1: talven {talven / pairs[0][0]:.2f},"
                 f" ninja {ninja / pairs[0][1]:.2f}")
    print(line)
PY
}

# time_state NAME PREPARE: talven with jobs and ninja, side by side.
time_state() {
  time_group "$1" "$2" "$talven_jobs" ninja
}

# clean_script NAME DIR...: prints the path of a script that empties obj,
# lib and bin in each DIR; hyperfine runs a preparation without a shell, so
# it is a script.
clean_script() {
  local script=$scratch/clean-$1.sh
  shift
  {
    printf '#!/bin/sh\nset -e\nfor d in'
    printf ' "%s"' "$@"
    printf '; do\n  cd "$d" && rm -rf obj lib bin && mkdir obj lib bin\ndone\n'
  } >"$script"
  chmod +x "$script"
  echo "$script"
}

# time_clean_decide NAME DIR: Test Make against ninja -n with every output
# of the project in DIR missing, its directories there but empty.
time_clean_decide() {
  time_group "$1" "$(clean_script "$1" "$2")" "$TALVEN -T -X build.mak" "ninja -n"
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
time_state cc-rebuild "$(clean_script cc "$dir")"
time_clean_decide cc-clean-decide "$dir"

# Jobs that each run `true` and make nothing, so that every run runs them all.
dir=$WORKDIR/trivial$TRIVIAL
rm -rf "$dir"
$generate trivial "$dir" -n "$TRIVIAL"
cd "$dir"
time_state trivial-jobs true

# The C project built with cc and, in a copy generated with --compiler
# 'distcc cc', with its compiles sent to two distccd daemons on loopback,
# every build with DISTCC_JOBS jobs: four commands in one run. The daemons
# run on this machine, so this measures what distcc costs, never a gain.
if timed cc-distcc && ! { command -v distcc && command -v distccd; } >/dev/null; then
  echo "== cc-distcc left out: distcc is missing (Debian package distcc)"
elif timed cc-distcc; then
  cc_dir=$WORKDIR/cc$CC_UNITS
  distcc_dir=$WORKDIR/cc$CC_UNITS-distcc
  rm -rf "$distcc_dir" "$WORKDIR/daemons"
  $generate generate "$distcc_dir" -n "$CC_UNITS" -k "$K" --seed "$SEED" --cc --compiler "distcc cc"
  # The daemons stop when this script's end closes their pipe.
  coproc daemons { exec python3 "$here/distcc_daemons.py" "$WORKDIR/daemons" --slots $(((DISTCC_JOBS + 1) / 2)); }
  read -r hosts <&"${daemons[0]}" || hosts=
  [ -n "$hosts" ] || { echo "parallel.sh: the distcc daemons did not start" >&2; exit 1; }
  mkdir -p "$scratch/distcc"
  # As many preprocessors at once as jobs: past its default of 8 distcc
  # makes a compile wait a whole second. Without fallback a compile the
  # daemons do not take fails the build instead of being timed as a local one.
  export DISTCC_HOSTS="--localslots_cpp=$DISTCC_JOBS $hosts" DISTCC_DIR=$scratch/distcc DISTCC_FALLBACK=0
  cd "$distcc_dir"
  first_build
  ./bin/prog.exe || { echo "parallel.sh: the program talven built with distcc does not run" >&2; exit 1; }
  time_group cc-distcc "$(clean_script distcc "$cc_dir" "$distcc_dir")" \
    "$TALVEN -X -J$DISTCC_JOBS $cc_dir/build.mak" "ninja -C $cc_dir -j$DISTCC_JOBS" \
    "$TALVEN -X -J$DISTCC_JOBS $distcc_dir/build.mak" "ninja -C $distcc_dir -j$DISTCC_JOBS"
  echo "  the daemons' logs show $(cat "$WORKDIR"/daemons/distccd*.log | grep -c COMPILE_OK) compiles ($DISTCC_HOSTS)"
fi
