#!/bin/sh
# Runs one fuzz target for a while over a scratch copy of its seeds:
#   run-fuzzer.sh TARGET SEED_FOLDER SECONDS [more libFuzzer flags]
set -eu
target=$(readlink -f "$1")
seeds=$(readlink -f "$2")
seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$seeds"/. "$work"/
cd "$work"
"$target" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 "$@" "$work"
