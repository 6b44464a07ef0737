#!/usr/bin/env bash
# Measures every performance goal: ./bench/run.sh  (about half an hour; the window's
# 256 MiB Open and Save take most of it: ./bench/run.sh --no-window leaves them out)
# Builds the optimised benchmarks, then runs the conversions on code pages 1251 (Russian
# text) and 1252 (English text), on the double-byte pages 932, 936, 949 and 950 (each
# language's prose and an ASCII-heavy log), the 256 MiB load (Russian under 1251,
# Japanese under 932) and the window's Open and Save of 32 and 256 MiB, each with repetitions, and prints
# their goal tables.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
out=build/bench/bench
args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_warmup_time=0.1)
for locale in ru_RU.UTF-8 en_US.UTF-8; do
  LC_ALL=$locale "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2
done
# The double-byte pages at 1 MiB (the 64 MiB runs are those of the single-byte pages').
for locale in ja_JP.UTF-8 zh_CN.UTF-8 ko_KR.UTF-8 zh_TW.UTF-8; do
  LC_ALL=$locale "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2 --benchmark_filter='1MiB'
done
for locale in ru_RU.UTF-8 ja_JP.UTF-8; do
  LC_ALL=$locale "$out/load_bench" "${args[@]/5/3}" --benchmark_min_time=1
done
[ "${1:-}" = "--no-window" ] && exit 0
LC_ALL=ru_RU.UTF-8 QT_QPA_PLATFORM=offscreen "$out/open_bench" "${args[@]/5/3}" --benchmark_min_time=1
