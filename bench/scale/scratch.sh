# Sourced by the scale benchmarks: the results and scratch directories under
# $WORKDIR, and the environment talven runs in there. With no display and no
# platform named, talven runs unattended, without loading its window library:
# it copies its panes to standard output and ends after -T -X too. Drive C:
# is the host root; the command file, instance lock and profile stay in the
# scratch directory so that no other talven on the machine can lock it out.
results=$WORKDIR/results
scratch=$WORKDIR/scratch
mkdir -p "$results" "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export OS2DRIVES=${OS2DRIVES:-C=/}
export TMP=$scratch/tmp
export USER_INI=$scratch/OS2.INI
export XDG_RUNTIME_DIR=$scratch/runtime
