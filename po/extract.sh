#!/usr/bin/env bash
# Writes the texts to translate, found in the engine's and the command line's
# sources, as a PO template: tarvik's texts go through a parameter or
# function named `translate`, and Formatted fills a translated format in.
# The English texts must be ASCII, the one thing the C locale shows: reading
# the sources as ASCII makes xgettext refuse any other byte in a text to
# translate. The template has no header (no date to change in it).
#
# Usage: po/extract.sh OUT.pot
set -euo pipefail
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
xgettext --language=C++ --from-code=ASCII --keyword= --keyword=translate \
  --flag=translate:1:pass-c-format --flag=Formatted:1:c-format --add-comments=TRANSLATORS: \
  --omit-header --sort-by-file --no-wrap \
  --output="$out" engine/*.cpp engine/*.h cli/*.cpp cli/*.h
