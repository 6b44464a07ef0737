#!/usr/bin/env bash
# The command-line converter against glibc's iconv and ICU's uconv, whole processes,
# file to file: ./bench/convert.sh [DIR] [MIB] [ROUNDS]   (defaults /tmp/testencoding-
# convert-bench, 1024, 5; about ten minutes at 1 GiB). Writes four inputs of MIB
# mebibytes into DIR (Russian 1251, Japanese 932, English UTF-16 LE, Chinese UTF-8),
# converts each with every tool in interleaved rounds, our program at its best
# instruction set and with TESTENCODING_KERNELS=avx2, each output to a file that did not
# exist before, and prints the median wall time and peak resident set of each, the
# ratios, and whether the outputs are identical. Then it converts 4 GiB through a pipe
# to show that the resident set does not grow with the input.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/tmp/testencoding-convert-bench}
mib=${2:-1024}
rounds=${3:-5}
scripts/install-deps.sh
# The peers: iconv comes with glibc, uconv with Debian's icu-devtools.
if ! command -v uconv >/dev/null; then
  [ "$(id -u)" -eq 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -q icu-devtools >/dev/null
fi
cmake --preset bench >/dev/null
cmake --build --preset bench --target testencoding-convert convert_inputs >/dev/null
ours=$PWD/build/bench/convert/testencoding-convert
mkdir -p "$dir"
[ -f "$dir/zh.utf8" ] && [ "$(stat -c %s "$dir/ru.cp1251")" -ge $((mib << 20)) ] ||
  build/bench/bench/convert_inputs "$dir" "$mib"
cd "$dir"

# name, input, then each tool's arguments before the output and input.
pairs=(
  "1251->UTF-8|ru.cp1251|-f cp1251 -t utf-8 -o|-f CP1251 -t UTF-8 -o|-f windows-1251 -t UTF-8 -o"
  "932->UTF-8|ja.cp932|-f cp932 -t utf-8 -o|-f CP932 -t UTF-8 -o|-f windows-932 -t UTF-8 -o"
  "UTF-16LE->1252|en.utf16le|-f utf-16le -t cp1252 -o|-f UTF-16LE -t CP1252 -o|-f UTF-16LE -t windows-1252 -o"
  "UTF-8->936|zh.utf8|-f utf-8 -t cp936 -o|-f UTF-8 -t CP936 -o|-f UTF-8 -t windows-936 -o"
)
tools=(best avx2 iconv uconv)
run() {  # tool, arguments, output, input: prints "seconds kilobytes"
  local tool=$1 args=$2 out=$3 in=$4
  # No run pays for writing back what an earlier one wrote.
  sync
  case $tool in
    best) /usr/bin/time -f "%e %M" -o time.txt "$ours" $args "$out" "$in" ;;
    avx2) TESTENCODING_KERNELS=avx2 /usr/bin/time -f "%e %M" -o time.txt "$ours" $args "$out" "$in" ;;
    iconv) /usr/bin/time -f "%e %M" -o time.txt iconv $args "$out" "$in" ;;
    uconv) /usr/bin/time -f "%e %M" -o time.txt uconv $args "$out" "$in" ;;
  esac
  cat time.txt
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: >results.txt
for round in $(seq "$rounds"); do
  # Each round starts the tools at another place in their order, so that none always
  # follows the same one.
  order=("${tools[@]:$((round % 4))}" "${tools[@]:0:$((round % 4))}")
  for pair in "${pairs[@]}"; do
    IFS='|' read -r name in a_ours a_iconv a_uconv <<<"$pair"
    for tool in "${order[@]}"; do
      case $tool in best | avx2) args=$a_ours ;; iconv) args=$a_iconv ;; uconv) args=$a_uconv ;; esac
      echo "$name $tool $(run "$tool" "$args" "out.$name.$tool" "$in")" >>results.txt
    done
    # The last round's outputs are compared below. The others go at once: gigabytes of
    # outputs held in the page cache would slow whichever tool comes after them.
    # Removing them costs the file system time afterwards: between pairs, not in a run.
    if [ "$round" -lt "$rounds" ]; then rm -f out."$name".* && sync && sleep 2; fi
  done
  echo "round $round of $rounds done" >&2
done

printf '%-16s %8s %8s %8s %8s %9s %9s   %s\n' pair best avx2 iconv uconv "x iconv" "x uconv" "peak RSS MiB (best iconv uconv); outputs"
for pair in "${pairs[@]}"; do
  IFS='|' read -r name in _ <<<"$pair"
  declare -A sec rss
  for tool in "${tools[@]}"; do
    sec[$tool]=$(awk -v n="$name" -v t="$tool" '$1==n && $2==t {print $3}' results.txt | median)
    rss[$tool]=$(awk -v n="$name" -v t="$tool" '$1==n && $2==t {print int($4/1024)}' results.txt | median)
  done
  same=""
  for peer in iconv uconv; do
    if cmp -s "out.$name.best" "out.$name.$peer"; then
      same+="$peer identical; "
    else
      same+="$peer differs ($(cmp "out.$name.best" "out.$name.$peer" 2>&1 | head -1)); "
    fi
  done
  printf '%-16s %8s %8s %8s %8s %9.1f %9.1f   %s %s %s; %s\n' "$name" "${sec[best]}" "${sec[avx2]}" "${sec[iconv]}" \
    "${sec[uconv]}" "$(awk "BEGIN {print ${sec[iconv]} / ${sec[best]}}")" "$(awk "BEGIN {print ${sec[uconv]} / ${sec[best]}}")" \
    "${rss[best]}" "${rss[iconv]}" "${rss[uconv]}" "$same"
done
rm -f out.* time.txt

# 4 GiB through a pipe: the resident set stays that of a small input.
cat ru.cp1251 ru.cp1251 ru.cp1251 ru.cp1251 | head -c 4G |
  /usr/bin/time -f "4 GiB through a pipe: %e s, peak RSS %M KiB" "$ours" -f cp1251 -t utf-8 >/dev/null
