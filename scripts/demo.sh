#!/usr/bin/env bash
# Compresses and encrypts the sample page with the command-line program and
# says what it wrote where.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
tarvik=$build/bin/tarvik
sample=$here/samples/index.html
out=$build/demo
mkdir -p "$out"

"$tarvik" compress "$sample" "$out/index.min.html"
"$tarvik" encrypt --level 1 "$sample" "$out/index.enc.html"

size() { wc -c < "$1" | tr -d ' '; }
echo "sample page:  $sample ($(size "$sample") bytes)"
echo "compressed:   $out/index.min.html ($(size "$out/index.min.html") bytes)"
echo "encrypted:    $out/index.enc.html ($(size "$out/index.enc.html") bytes, strength 1)"
echo "open either in a browser: both show the same page as the sample."
