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
# encoding_rs joins the single-byte rows where a Rust toolchain is at hand; Debian
# packages its crate.
peer=OFF
if command -v cargo >/dev/null 2>&1; then
  dpkg-query -W -f='${Status}' librust-encoding-rs-dev 2>/dev/null | grep -q "install ok installed" ||
    { [ "$(id -u)" -eq 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -q librust-encoding-rs-dev >/dev/null; } || true
  ls -d /usr/share/cargo/registry/encoding_rs-* >/dev/null 2>&1 && peer=ON
fi
cmake --preset bench -DTESTENCODING_BENCH_ENCODING_RS=$peer >/dev/null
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
