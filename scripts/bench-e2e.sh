#!/usr/bin/env bash
# bench-e2e.sh BUILD_DIR [BUILD_DIR...]: the whole process on a large generated company.
#
# Runs `zdrlab labels`, `list` and `post` with every account, document, item, ledger and batch
# criterion on and set wide, on a tenth-size and a full-size company (zdrgen --large), and
# prints per command: wall and processor seconds and peak memory of the whole process, the
# share of the data load and of the output, and the single-thread floor of the same load
# (bench_import's floors: the files' bytes read plus bare SQLite appends of the rows, summed
# over the importers the load runs) measured in the same run.
#
# Given more than one build (say the one before a change and the one after), it runs them in
# turn, run by run, so that they share whatever else the machine is doing, and prints them
# side by side. Each build's floor is measured with its own bench_import; the ratios of every
# build are taken against the lowest of them, the strictest.
#
# Every output's checksum is compared with bench/e2e_checksums.txt; ZDR_E2E_RECORD=1 writes
# that file instead (from the last build). The address list's date line is left out of its
# checksum.
#
# Environment: ZDR_BENCH_DIR (default the system temp folder) holds the companies;
# ZDR_E2E_SIZES (default "tenth large"); ZDR_E2E_RUNS (default 3, the best run is shown);
# ZDR_E2E_FLOOR=0 skips the floor.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
[ ${#builds[@]} -gt 0 ] || { echo "usage: bench-e2e.sh BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
root="${ZDR_BENCH_DIR:-${TMPDIR:-/tmp}}"
sizes="${ZDR_E2E_SIZES:-tenth large}"
runs="${ZDR_E2E_RUNS:-3}"
sums="$here/bench/e2e_checksums.txt"
loaded="קריאת הנתונים הסתיימה"

# A build from before --times existed is measured whole; its load and output are not split.
# (grep reads the whole help: with pipefail, `grep -q` could stop the program with SIGPIPE
# and the test would fail at random.)
times_of() {
  if "$1/src/zdrlab" --help 2>&1 | grep -- --times >/dev/null; then echo --times; fi
}

company() {  # company SIZE: generates the company once (with the first build), prints its folder
  local dir="$root/zdr_bench_e2e_$1"
  if [ ! -f "$dir/complete" ]; then
    rm -rf "$dir"
    local opts=(--large)
    if [ "$1" = tenth ]; then
      opts+=(--accounts 10000 --documents 20000 --ledger 100000 --batch-size 1000 --receipts 10000)
    fi
    echo "generating the $1 company in $dir ..." >&2
    "${builds[0]}/tools/zdrgen" --out "$dir/company" "${opts[@]}" >/dev/null
    touch "$dir/complete"
  fi
  echo "$dir"
}

# Every import criterion on and wide.
wide=(
  --set UseAgent=1 --set FromAgent=0 --set ToAgent=255
  --set UseAccKey=1 --set FromCrd=0 --set ToCrd=תתתת
  --set UseCatCode=1 "--set" "FromSort= " --set ToSort=תתת --set UseCutOff=1
  --set UseDates=1 --set FromDate=01/01/1900 --set ToDate=31/12/2099 --set DocType=27
  --set txtFromRef=0 --set txtToRef=99999
  --set ChkByItems=1 --set txtToItmSort=תתת --set txtToItmKey=תתתתתתתתתתתת
  --set UseJournal=1 --set FromJournal=-32768 --set ToJournal=32767
  --set UseTransType=1 --set TransType=*
  --set UseTransDates=1 --set FromTransDate=01/01/1900 --set FromToDate=31/12/2099
  --set UseTransVDate=1 --set FromTransVDate=01/01/1900 --set FromToVDate=31/12/2099
  --set ReadTempTrans=1
)

# A file's checksum; the address list without its date line, the workbook by its sheet.
checksum() {
  case "$1" in
    *zdrlab2.htm) grep -av "^<p class=Title1 align='left'>" "$1" | sha256sum | cut -c1-16 ;;
    *.xlsx) python3 -c 'import hashlib,sys,zipfile
z=zipfile.ZipFile(sys.argv[1]); h=hashlib.sha256()
for n in sorted(z.namelist()):
    if not n.startswith("docProps/"): h.update(n.encode()); h.update(z.read(n))
print(h.hexdigest()[:16])' "$1" ;;
    *) sha256sum "$1" | cut -c1-16 ;;
  esac
}

# Sum of the floors of the importers the load runs: wall and processor seconds.
floor() {  # floor BUILD SIZE
  local tenth=0
  [ "$2" = tenth ] && tenth=1
  ZDR_BENCH_TENTH=$tenth ZDR_BENCH_DIR="$root" "$1/bench/bench_import" \
    --benchmark_filter='BM_Floor(ACT|Stock|Item|Transactions|AllTempTrans)/0/' \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_Floor/ { wall += $3; cpu += $4 } END { printf "%.2f %.2f", wall / 1000, cpu / 1000 }'
}

# One run of a command with a build; prints "wall cpu peak_mb load load_cpu out out_cpu".
measure() {  # measure BUILD SIZE_DIR CMD
  local build="$1" dir="$2" cmd="$3"
  local temp="$dir/temp" settings="$dir/settings.ini" log="$dir/$cmd.log"
  local times
  times=$(times_of "$build")
  mkdir -p "$temp"
  rm -f "$temp"/zdr* && : >"$settings"
  # shellcheck disable=SC2086
  if ! Temp="$temp" /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$build/src/zdrlab" "$cmd" \
      --company "$dir/company" --settings "$settings" "${wide[@]}" \
      --set FilePath="$temp/post.xlsx" --set OpenExcel=0 $times >/dev/null 2>"$log"; then
    echo "zdrlab $cmd ($build) failed:" >&2
    grep -v '^times' "$log" | tail -5 >&2
    exit 1
  fi
  local wall user sys rss load load_cpu
  read -r wall user sys rss <"$dir/time"
  load=$(awk -F'\t' -v s="$loaded" '$1 == "times" && $4 == s { print $2 }' "$log")
  load_cpu=$(awk -F'\t' -v s="$loaded" '$1 == "times" && $4 == s { print $3 }' "$log")
  load=${load:-nan} load_cpu=${load_cpu:-nan}
  awk -v w="$wall" -v u="$user" -v s="$sys" -v m="$rss" -v l="$load" -v lc="$load_cpu" \
    'BEGIN { printf "%.2f %.2f %.0f ", w, u + s, m / 1024
             if (l == "nan") printf "- - - -"; else printf "%.2f %.2f %.2f %.2f", l, lc, w - l, u + s - lc }'
}

declare -A result
new_sums=""
bad=0
for size in $sizes; do
  dir="$(company "$size")"
  temp="$dir/temp"
  for cmd in labels list post; do
    for ((r = 1; r <= runs; r++)); do
      for ((b = 0; b < ${#builds[@]}; b++)); do
        line=$(measure "${builds[$b]}" "$dir" "$cmd")
        best="${result[$size,$cmd,$b]:-}"
        # The run with the least wall time.
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1]) }'; then
          result["$size,$cmd,$b"]="$line"
        fi
        case "$cmd" in
          labels) files=("$temp/zdrlab1.htm") ;;
          list) files=("$temp/zdrlab2.htm") ;;
          post) files=("$temp/zdpost1.csv" "$temp/post.xlsx") ;;
        esac
        for f in "${files[@]}"; do
          sum="$(checksum "$f")"
          key="$size $(basename "$f")"
          if [ "$r" = 1 ] && [ "$b" = $((${#builds[@]} - 1)) ]; then new_sums+="$key $sum"$'\n'; fi
          if [ "${ZDR_E2E_RECORD:-0}" != 1 ] && [ -f "$sums" ]; then
            want="$(awk -v k="$key" '$1 " " $2 == k { print $3 }' "$sums")"
            if [ "$want" != "$sum" ]; then
              echo "CHANGED: $key is $sum from ${builds[$b]}, recorded ${want:-nothing}" >&2
              bad=1
            fi
          fi
        done
      done
    done
  done
  if [ "${ZDR_E2E_FLOOR:-1}" != 0 ]; then
    for ((b = 0; b < ${#builds[@]}; b++)); do
      result["$size,floor,$b"]="$(floor "${builds[$b]}" "$size")"
    done
  fi
done

echo "load: single-thread floor = the same load's files read + bare SQLite appends (bench_import)"
for ((b = 0; b < ${#builds[@]}; b++)); do echo "build $b: ${builds[$b]}"; done
printf '%-6s %-7s %-5s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n' size command build wall_s cpu_s \
  peak_mb load_s load_cpu out_s out_cpu load/floor out/load
for size in $sizes; do
  # The lowest floor of the builds, wall and processor.
  fl="" flcpu=""
  for ((b = 0; b < ${#builds[@]}; b++)); do
    read -r w c <<<"${result[$size,floor,$b]:-}"
    [ -n "${w:-}" ] || continue
    if [ -z "$fl" ] || awk -v a="$w" -v b="$fl" 'BEGIN { exit !(a < b) }'; then fl=$w flcpu=$c; fi
  done
  for cmd in labels list post; do
    for ((b = 0; b < ${#builds[@]}; b++)); do
      read -r wall cpu rss load lcpu out ocpu <<<"${result[$size,$cmd,$b]}"
      ratio="-"
      share="-"
      if [ "$load" != - ]; then
        [ -n "$fl" ] && ratio=$(awk -v l="$load" -v f="$fl" 'BEGIN { printf "%.2f", l / f }')
        share=$(awk -v o="$out" -v l="$load" 'BEGIN { printf "%.1f%%", 100 * o / l }')
      fi
      printf '%-6s %-7s %-5s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n' "$size" "$cmd" "$b" "$wall" \
        "$cpu" "$rss" "$load" "$lcpu" "$out" "$ocpu" "$ratio" "$share"
    done
  done
  for ((b = 0; b < ${#builds[@]}; b++)); do
    read -r w c <<<"${result[$size,floor,$b]:-}"
    [ -n "${w:-}" ] && echo "$size floor of build $b: wall $w s, processor $c s"
  done
  [ -n "$fl" ] && echo "$size ratios against the lowest floor: wall $fl s, processor $flcpu s"
done

if [ "${ZDR_E2E_RECORD:-0}" = 1 ]; then
  printf '%s' "$new_sums" >"$sums"
  echo "checksums recorded in $sums"
elif [ -f "$sums" ]; then
  if [ "$bad" = 0 ]; then echo "outputs: unchanged (checksums as recorded)"; else echo "outputs: CHANGED"; exit 1; fi
fi
