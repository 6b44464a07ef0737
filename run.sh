#!/usr/bin/env bash
# Builds the program and starts it: ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
