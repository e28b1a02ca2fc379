#!/usr/bin/env bash
# Renders the console, the processing log, the busy window and the progress window to
# PNG files in DIR (default /tmp/voriz_shots), without a display.
#   tools/screenshots.sh [DIR] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-/tmp/voriz_shots}
build=${2:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target bench_screenshots
QT_QPA_PLATFORM=offscreen "$build/bench/bench_screenshots" "$out"
