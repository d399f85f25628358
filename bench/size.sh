#!/usr/bin/env bash
# A page of SIZE_MIB (default 1024) through `tarvik compress` and
# `tarvik encrypt --level 1`: wall time, throughput and peak memory, with
# `cat` moving the same bytes as the yardstick. Not part of the tests; needs
# about 14 GiB free in WORK_DIR for the default size (encryption writes a
# temporary of about 3x the page and a destination of about 9x).
#
# Usage: bench/size.sh [TARVIK] [WORK_DIR]
set -euo pipefail
TARVIK=$(realpath "${1:-build/bin/tarvik}")
WORK=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tarvik-size-XXXXXX")}
SIZE_MIB=${SIZE_MIB:-1024}
mkdir -p "$WORK"
export TMPDIR="$WORK"  # the encryption's temporary file goes there too
trap 'rm -f "$WORK"/page.html "$WORK"/out.*' EXIT

# A page of ordinary markup with white-space runs, tabs, CRLF line ends, a
# script and some GBK text, repeated to the size wanted.
{
  printf '<html><head><meta charset="gb2312"><title>size</title></head><body>\r\n'
  printf '<script>\r\n  var n = 0\r\n  // count\r\n</script>\r\n'
  block=$(printf '<tr>\t<td>  cell   one </td>\t<td>\xcd\xf8\xd2\xb3 two</td>  </tr>\r\n%.0s' {1..64})
  { yes "$block" || true; } | head -c $((SIZE_MIB << 20))  # yes ends by SIGPIPE
} >"$WORK/page.html"
bytes=$(stat -c %s "$WORK/page.html")

measure() {  # label, command...
  local label=$1
  shift
  sync
  /usr/bin/time -v -o "$WORK/time.txt" "$@"
  local secs rss out
  secs=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$WORK/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  out=$(stat -c %s "$WORK/out.$label" 2>/dev/null || echo 0)
  awk -v l="$label" -v s="$secs" -v i="$bytes" -v o="$out" -v r="$rss" 'BEGIN {
    printf "%-10s %7.2f s  in %7.0f MB/s  out %7.0f MB/s  output %6.2f GiB  peak RSS %6.1f MiB\n",
      l, s, i / s / 1e6, o / s / 1e6, o / 1073741824, r / 1024 }'
  rm -f "$WORK/out.$label"
}

# Warm the page cache so every run reads from memory.
cat "$WORK/page.html" >/dev/null
printf 'page: %s bytes (%.2f GiB) in %s\n' "$bytes" "$(awk -v b="$bytes" 'BEGIN { print b / 1073741824 }')" "$WORK"
measure cat sh -c 'cat "$0" > "$1"' "$WORK/page.html" "$WORK/out.cat"
measure compress "$TARVIK" compress "$WORK/page.html" "$WORK/out.compress"
measure encrypt1 "$TARVIK" encrypt --level 1 "$WORK/page.html" "$WORK/out.encrypt1"
