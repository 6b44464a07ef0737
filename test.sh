#!/usr/bin/env bash
# Builds everything and runs every test: ./test.sh
#   1. the whole suite, optimised, with warnings as errors (unit, window, code-page
#      reference, installed package, formatting, brief benchmark runs);
#   2. the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the concurrency tests under ThreadSanitizer;
#   4. each libFuzzer target for 20 seconds over its seeds (clang).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --fuzz
for preset in ci sanitize tsan fuzz; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
