#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a given time each, on the seeds of
# tests/fuzz/corpus/<name>/ and the inputs earlier runs of this build found; a finding (crash,
# sanitizer report, time-out, memory beyond the limit) is kept in BUILD/fuzz-findings/ and
# makes the status non-zero once every target has run.
#   tests/fuzz/run_targets.sh BUILD SECONDS [NAME...]
set -uo pipefail
build=$1
seconds=$2
shift 2
cd "$(dirname "$0")/../.."
seeds=tests/fuzz/corpus
mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for binary in "$build"/bin/fuzz_*; do
        names+=("$(basename "$binary" | sed 's/^fuzz_//')")
    done
fi

failed=""
for name in "${names[@]}"; do
    binary="$build/bin/fuzz_$name"
    found="$build/fuzz-corpus/$name"
    mkdir -p "$found"
    [ -d "$seeds/$name" ] || { echo "fuzz_$name: no seeds in $seeds/$name"; failed="$failed $name"; continue; }
    echo "fuzz_$name: ${seconds} s"
    # Output closed to the targets' own printouts; libFuzzer and the sanitizers still report.
    if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
            -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$name-" \
            "$found" "$seeds/$name" > "$build/fuzz-findings/$name.log" 2>&1; then
        failed="$failed $name"
        tail -n 40 "$build/fuzz-findings/$name.log"
    fi
    grep -E "DONE|stat::peak_rss_mb" \
        "$build/fuzz-findings/$name.log" | sed "s/^/    /"
done
if [ -n "$failed" ]; then
    echo "fuzz targets with findings:$failed (inputs in $build/fuzz-findings/)"
    exit 1
fi
echo "fuzz targets: no finding"
