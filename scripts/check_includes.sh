#!/bin/sh
# Which folder may include which. Each rule names a folder and the project
# include paths its files may use ("term/" a folder, "kit/options.h" one
# header); system headers are free. Prints every include that breaks a rule
# and fails when there is one.
#   sh scripts/check_includes.sh [SOURCE_DIR]
cd "${1:-.}" || exit 2

status=0

# check FOLDER ALLOWED...: the quoted includes of FOLDER's files must start
# with one of ALLOWED.
check() {
    folder=$1
    shift
    for file in $(find "$folder" -name '*.h' -o -name '*.cpp' | sort); do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
            sed 's/^\([0-9]*\):.*"\([^"]*\)".*/\1 \2/' |
            while read -r line path; do
                ok=0
                for allowed in "$@"; do
                    case "$path" in
                    "$allowed"*) ok=1 ;;
                    esac
                done
                if [ $ok = 0 ]; then
                    echo "$file:$line: includes \"$path\" (allowed: $*)"
                fi
            done
    done
}

out=$(
    # The floor, the pure terminal side: screen models, encoders, CP437, the
    # key decoder, the renderer and the console's frame. No I/O, nothing above.
    check term term/
    # The caller's line and the drop files know only themselves, the terminal
    # side and the kit's small options header; the line's waits read the one
    # monotonic clock, the kernel's wait tells one line from another (the
    # contract it shares with the console), and a wait lets the ending
    # signals in.
    check kit/line kit/line/ term/ kit/options.h pc/clock.h pc/wait_set.h pc/pollable.h pc/ending_signals.h
    check kit/dropfile kit/dropfile/ kit/options.h
    # The PC layer knows no od_control.
    check pc pc/ term/
    # Nothing shipped includes the door's code below it or a test double.
    check kit kit/ pc/ term/
    # The sysop's tools are clients of the console socket: its wire
    # protocol and directory in pc/, nothing of the kit. The entry point
    # hands them their subcommands.
    check sysop sysop/ pc/ term/cp437.h
    check quortela quortela/ kit/ pc/ sysop/sysop.h
)
if [ -n "$out" ]; then
    echo "$out"
    status=1
fi
exit $status
