#!/usr/bin/env bash
# Measures every performance goal: ./bench/run.sh  (about half an hour; the window's
# 256 MiB Open and Save take most of it: ./bench/run.sh --no-window leaves them out;
# ./bench/run.sh --western-and-mixed runs only the Western texts beside simdutf and the
# mixed East-Asian texts beside ICU)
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
# simdutf joins the Western rows where the peers' sources sit beside the repository.
simdutf=$(cd .. && pwd)/shared/peers/simdutf-9.1.0
[ -f "$simdutf/simdutf.cpp" ] || simdutf=
cmake --preset bench -DTESTENCODING_BENCH_ENCODING_RS=$peer -DTESTENCODING_BENCH_SIMDUTF="$simdutf" >/dev/null
out=build/bench/bench
args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_warmup_time=0.1)

# The Western texts on code page 1252 beside simdutf, and the mixed East-Asian texts
# beside ICU: one process per comparison, its rows interleaved, at the best instruction
# set and with AVX2 alone (simdutf's AVX2 implementation against the kernels' AVX2).
western_and_mixed() {
  local tier ways=(Utf16ToPage PageToUtf16 Utf8ToPage PageToUtf8)
  for tier in best avx2; do
    local env=()
    [ $tier = avx2 ] && env=(TESTENCODING_KERNELS=avx2 SIMDUTF_FORCE_IMPLEMENTATION=haswell)
    echo "=== Western texts, $tier instruction set"
    for size in 1MiB 64KiBx16; do
      for way in "${ways[@]}"; do
        for language in English French German; do
          env "${env[@]}" LC_ALL=en_US.UTF-8 "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2 \
            --benchmark_enable_random_interleaving=true \
            --benchmark_filter="^$way/$language(Latin1|Desktop)/(Into|simdutf)/$size\$"
        done
      done
    done
    echo "=== Mixed East-Asian texts, $tier instruction set"
    for locale in ja_JP.UTF-8 zh_CN.UTF-8 ko_KR.UTF-8 zh_TW.UTF-8; do
      for way in Decode Encode Utf8Decode Utf8Encode; do
        env "${env[@]}" LC_ALL=$locale "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2 \
          --benchmark_enable_random_interleaving=true --benchmark_filter="^$way/(Project|ICU)/1MiB-mixed\$"
      done
    done
  done
}
if [ "${1:-}" = "--western-and-mixed" ]; then
  cmake --build --preset bench --target conversions_bench
  western_and_mixed
  exit 0
fi
cmake --build --preset bench
for locale in ru_RU.UTF-8 en_US.UTF-8; do
  LC_ALL=$locale "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2 --benchmark_filter='-Latin1|Desktop'
done
# The double-byte pages at 1 MiB (the 64 MiB runs are those of the single-byte pages').
for locale in ja_JP.UTF-8 zh_CN.UTF-8 ko_KR.UTF-8 zh_TW.UTF-8; do
  LC_ALL=$locale "$out/conversions_bench" "${args[@]}" --benchmark_min_time=0.2 --benchmark_filter='1MiB$|1MiB-ascii'
done
western_and_mixed
for locale in ru_RU.UTF-8 ja_JP.UTF-8; do
  LC_ALL=$locale "$out/load_bench" "${args[@]/5/3}" --benchmark_min_time=1
done
[ "${1:-}" = "--no-window" ] && exit 0
LC_ALL=ru_RU.UTF-8 QT_QPA_PLATFORM=offscreen "$out/open_bench" "${args[@]/5/3}" --benchmark_min_time=1
