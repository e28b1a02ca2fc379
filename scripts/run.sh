#!/usr/bin/env bash
# Installs what is needed, builds the program, lays out the demo suite (/srv/voriz_demo, or
# $VORIZ_DEMO) when it does not exist yet, starts the Firebird server and runs the
# unattended update on the demo: the window when there is a display, the headless batch
# mode (voriz-batch) when there is none. The demo lives outside any home folder: the
# server runs as user firebird, which cannot enter a home of mode 0700 (Debian 12's
# default), and no home folder's mode is changed for it.
#   scripts/run.sh                the demo's unattended update
#   scripts/run.sh --reset-demo   the same on a demo laid out anew (database back at ML00012)
#   scripts/run.sh --console      the update console instead
#   scripts/run.sh --batch        the batch mode even with a display
#   scripts/run.sh --plan         only what the update would do (voriz-batch --plan)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=demo; reset=""; force_batch=""; plan=""
for a in "$@"; do
  case "$a" in
    --console) mode=console ;;
    --reset-demo) reset=--reset ;;
    --batch) force_batch=1 ;;
    --plan) plan=--plan ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target voriz_azivaz voriz-batch voriz-isql
. scripts/firebird-server.sh

if [ "$mode" = console ]; then
  exec ./build/voriz_azivaz
fi

demo=${VORIZ_DEMO:-/srv/voriz_demo}
if [ ! -d "$demo" ]; then
  # Made once, owned by the user who runs the demo, group firebird (the server's).
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO install -d -o "$(id -u)" -g firebird -m 2775 "$demo"
fi
bash scripts/demo-suite.sh "$demo" "$PWD/build" $reset
cd "$demo/UPD"
if [ -n "$plan" ]; then
  exec "$demo/QUENMARK/UPD/voriz-batch" --plan MLXXX_TOLVEX.GDB
elif [ -z "$force_batch" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$demo/QUENMARK/UPD/voriz_azivaz" MLXXX_TOLVEX.GDB
else
  exec "$demo/QUENMARK/UPD/voriz-batch" MLXXX_TOLVEX.GDB
fi
