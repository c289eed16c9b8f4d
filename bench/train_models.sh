#!/usr/bin/env bash
# Measures again the odds the codec's models start from (spiht/initial_models.cpp): runs
# train_models on the sample pictures, colour and grey, and rewrites the file. Rebuild after.
# Usage: bench/train_models.sh [build directory]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=("$top/samples/camera.png" "$top/samples/astronaut.png" "$top/samples/coffee.png")
for name in astronaut:512 coffee:600; do
    "$bin/convertir" "$top/samples/${name%:*}.png" "gris:$work/${name%:*}.raw" 2> /dev/null
    "$bin/convertir" -c "${name#*:}" "gris:$work/${name%:*}.raw" "$work/${name%:*}_gris.png" 2> /dev/null
    pictures+=("$work/${name%:*}_gris.png")
done
"$bin/train_models" "$top/spiht/initial_models.cpp" "${pictures[@]}"
echo "spiht/initial_models.cpp rewritten from ${#pictures[@]} pictures"
