#!/usr/bin/env bash
# Compresses, encrypts and decrypts the sample page, and compresses its
# folder, with the command-line program; says what it wrote where.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
tarvik=$build/bin/tarvik
sample=$here/samples/index.html
out=$build/demo
mkdir -p "$out"

"$tarvik" compress "$sample" "$out/index.min.html"
"$tarvik" encrypt --level 1 "$sample" "$out/index.enc.html"
"$tarvik" decrypt "$out/index.enc.html" "$out/index.dec.html"
"$tarvik" compress --quiet "$here/samples" "$out/site"

size() { wc -c < "$1" | tr -d ' '; }
echo "sample page:  $sample ($(size "$sample") bytes)"
echo "compressed:   $out/index.min.html ($(size "$out/index.min.html") bytes)"
echo "encrypted:    $out/index.enc.html ($(size "$out/index.enc.html") bytes, strength 1)"
echo "decrypted:    $out/index.dec.html ($(size "$out/index.dec.html") bytes, the page back from the encrypted one)"
echo "whole folder: $out/site (every page of $here/samples compressed, other files copied)"
echo "open any of them in a browser: all show the same page as the sample."
