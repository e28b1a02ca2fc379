#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build; extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan; extra=(-DVORIZ_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=0
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
# The fuzz target of the text readers: built with clang and run briefly from its seeds (new
# inputs go to a temporary folder), so that it cannot stop building unseen.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVORIZ_FUZZ=ON -DVORIZ_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_parsers
fuzz_corpus=$(mktemp -d)
build-fuzz/tests/fuzz/fuzz_parsers -runs=5000 -max_len=4096 "$fuzz_corpus" tests/fuzz/seeds
rm -rf "$fuzz_corpus"
. scripts/firebird-server.sh
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600
