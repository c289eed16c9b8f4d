#!/usr/bin/env bash
# Measures the lines of its own units that each fuzz target reaches on its seeds and on what the
# runs of a fuzz build found: a clang build with coverage instrumentation runs every input once,
# then llvm-cov reports the units the target is about.
#   tests/fuzz/coverage.sh COVERAGE_BUILD FUZZ_BUILD [NAME...]
set -euo pipefail
build=$1
found=$2
shift 2
cd "$(dirname "$0")/../.."

# The units each target is about.
declare -A units=(
    [png]="images/png_file.cpp"
    [jpeg]="images/jpeg_file.cpp"
    [netpbm]="images/netpbm_file.cpp"
    [raw]="images/raw_forms.cpp"
    [detarvel]="detarvel/bit_reader.cpp detarvel/passes.cpp detarvel/store.cpp tarvel/trees.cpp"
    [options]="companions/command_line.cpp tripal/settings.cpp"
    [codec]="spiht/file_format.cpp spiht/passes.cpp spiht/layout.cpp spiht/reconstruction.cpp spiht/codec.cpp"
)

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    names=("${!units[@]}")
fi
for name in "${names[@]}"; do
    binary="$build/bin/fuzz_$name"
    profile="$build/coverage-$name"
    rm -f "$profile".*
    inputs=(tests/fuzz/corpus/"$name")
    [ -d "$found/fuzz-corpus/$name" ] && inputs+=("$found/fuzz-corpus/$name")
    LLVM_PROFILE_FILE="$profile.profraw" "$binary" -runs=0 -close_fd_mask=3 "${inputs[@]}" \
        > /dev/null 2>&1
    llvm-profdata merge -o "$profile.profdata" "$profile.profraw"
    echo "fuzz_$name ($(find "${inputs[@]}" -type f | wc -l) inputs):"
    # shellcheck disable=SC2086
    llvm-cov report "$binary" -instr-profile="$profile.profdata" ${units[$name]} | sed "s|$PWD/||" |
        awk 'NR > 2 && !/^-/ { printf "    %-32s lines %s of %s missed (%s covered)\n", $1, $9, $8, $10 }'
done
