#!/usr/bin/env bash
# Runs every benchmark of bench/ in turn. Usage: bench/run.sh [build directory]
# Each benchmark script takes the build directory and prints its own table of medians. Every
# one makes its inputs in a fresh folder under <build directory>/bench and removes it on exit,
# whether it ends normally, fails or is interrupted, and honours these settings, taken from the
# environment (`make bench RUNS=3` passes them on):
#   RUNS   runs of each case whose median is reported (each script's default when unset)
# Where OpenJPEG's tools (libopenjp2-tools) and ImageMagick are installed, tarvel and detarvel
# are also run beside them in paired runs on one processor (their --paired mode): those are the
# figures to report for the two.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for script in "$here"/*.sh; do
    # compare_outputs.sh is a check of outputs, not a benchmark.
    case "$(basename "$script")" in run.sh | compare_outputs.sh) continue ;; esac
    echo "== $(basename "$script" .sh)"
    bash "$script" "$build"
done
if command -v opj_compress > /dev/null && command -v opj_decompress > /dev/null &&
    command -v convert > /dev/null; then
    for script in tarvel detarvel; do
        echo "== $script --paired"
        bash "$here/$script.sh" --paired "$build"
    done
fi
