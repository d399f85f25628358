#!/usr/bin/env bash
# A whole site against copying it: builds a site of 10,000 pages of about
# 20 KB and 2,000 other files, then times `cp -r` of it and `tarvik compress`
# of it (and `tarvik encrypt`, for scale) into a fresh folder on the same
# file system, each the median of three runs with a warm cache.
#
# Usage: bench/site.sh [TARVIK] [WORK_DIR]     (WORK_DIR defaults to $TMPDIR or /tmp)
set -euo pipefail
tarvik=$(realpath "${1:-build/bin/tarvik}")
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tarvik-site-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/site" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = ["网页", "发布", "中文", "压缩", "加密", "section", "table", "content", "the", "page"]
for i in range(10000):
    folder = os.path.join(root, f"s{i % 50:02d}", f"p{i % 7}")
    os.makedirs(folder, exist_ok=True)
    parts = ['<!DOCTYPE html>\n<html>\n<head>\n  <meta charset="utf-8">\n  <title>page %d</title>\n' % i,
             '  <script>\n    var n = %d;\n    function f() { return n  +  1; }\n  </script>\n</head>\n<body>\n' % i]
    size = 0
    while size < 20000:
        line = "    <p class=\"x\">  " + "  ".join(rng.choice(words) for _ in range(12)) + "  </p>\n"
        parts.append(line)
        size += len(line.encode())
    parts.append("</body>\n</html>\n")
    with open(os.path.join(folder, f"page{i}.html"), "w", encoding="utf-8") as f:
        f.write("".join(parts))
for i in range(2000):
    folder = os.path.join(root, f"s{i % 50:02d}", "assets")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i}.{['css', 'png', 'js', 'jpg'][i % 4]}"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1000, 40000)))
PY
echo "site: $(find "$work/site" -type f | wc -l) files, $(du -sm "$work/site" | cut -f1) MB, $(nproc) cores"

median() { sort -n | sed -n 2p; }
timed() {  # seconds of three runs of "$@" into a fresh $work/out, median
  for _ in 1 2 3; do
    rm -rf "$work/out"
    sync
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | median
}
cp -r "$work/site" "$work/warm" && rm -rf "$work/warm"  # warm the cache
# cp gets a sync at its end too: tarvik does not call its work done before
# the disk has it.
plain=$(timed cp -r "$work/site" "$work/out")
copy=$(timed sh -c "cp -r '$work/site' '$work/out' && sync -f '$work/out'")
compress=$(timed "$tarvik" compress --quiet "$work/site" "$work/out")
encrypt=$(timed "$tarvik" encrypt --quiet "$work/site" "$work/out")
printf 'cp -r alone       %6.2f s   (the disk not yet written)\n' "$plain"
printf 'cp -r + sync      %6.2f s\n' "$copy"
printf 'tarvik compress   %6.2f s   %.2f x cp -r\n' "$compress" "$(echo "$compress / $copy" | bc -l)"
printf 'tarvik encrypt    %6.2f s   %.2f x cp -r\n' "$encrypt" "$(echo "$encrypt / $copy" | bc -l)"
