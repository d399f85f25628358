#!/usr/bin/env bash
# The fault table: every way a run can fail, for compress and encrypt alike.
# Each failure must be reported (exit status and the message's headline), must
# leave an existing destination exactly as it was, must create nothing where
# the source was, and must leave no temporary (my_*) or staging
# (.NAME.tarvik-*) file behind. Interrupted runs must leave either the old
# destination or the complete new one; where kill -9 strands a staging file
# (a file system without unnamed files), the next run removes it. Folder
# runs follow no link below the folders named, whatever another user swaps
# in meanwhile.
#
# Usage: fault_table.sh TARVIK OPEN_HOOK_LIBRARY WORK_DIR LINK_SWAPPER
set -u
# The headlines below are the Chinese ones: the runs speak Chinese.
unset LANG LANGUAGE LC_MESSAGES
export LC_ALL=zh_CN.UTF-8
if ! locale -a 2>/dev/null | grep -qixF zh_CN.utf8; then
  echo "FAIL: no $LC_ALL locale for the Chinese headlines: 'make locales' generates it"
  exit 1
fi
ulimit -c 0  # a run ended by SIGQUIT or SIGXFSZ must leave no core file either

TARVIK=$(realpath "$1")
HOOK=$(realpath "$2")
WORK=$3
SWAPPER=$(realpath "$4")
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
# Rows run as another user need to reach the scenes.
chmod 755 "$WORK"
ME=$(id -u)

failures=0
checks=0
OLD='OLD DESTINATION, MUST SURVIVE'

fail() {
  echo "FAIL $row: $*"
  failures=$((failures + 1))
}

# A fresh scene per row: a source page, an old destination and a private
# temporary folder, so that leftovers can be told apart.
scene() {
  row=$1
  S="$WORK/$row"
  rm -rf "$S"
  mkdir -p "$S/tmp" "$S/out"
  printf '<html>\r\n  <p>page   one</p>\r\n<script>\r\nx = 1\r\n</script>\r\n</html>\r\n' >"$S/src.html"
  printf '%s' "$OLD" >"$S/out/dst.html"
  export TMPDIR="$S/tmp"
}

old_kept() {
  checks=$((checks + 1))
  [ "$(cat "$S/out/dst.html" 2>/dev/null)" = "$OLD" ] || fail "the old destination was changed or removed"
}

# Nothing but the destination in its folder, nothing at all in $TMPDIR, and
# no staging or temporary name anywhere near.
no_leftovers() {
  checks=$((checks + 1))
  local left
  left=$(find "$S" /dev -maxdepth 3 \( -name 'my_*' -o -name '.*.tarvik-*' -o -name '.tarvik-*' \
    -o -name 'tarvik-out-*' -o -name 'core*' \) 2>/dev/null)
  [ -z "$left" ] || fail "left behind: $left"
  left=$(ls -A "$S/tmp" 2>/dev/null; ls -A "$S/out" 2>/dev/null | grep -vx 'dst.html')
  [ -z "$left" ] || fail "left behind: $left"
}

# The destination is the old one or the complete new one ($1), nothing between.
old_or_complete() {
  checks=$((checks + 1))
  [ "$(cat "$S/out/dst.html" 2>/dev/null)" = "$OLD" ] || cmp -s "$S/out/dst.html" "$1" ||
    fail "the destination is neither the old one nor the complete new one"
}

# Runs a command as an unprivileged user: root drops to nobody; anyone else
# already is one.
as_nobody() {
  if [ "$ME" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else "$@"; fi
}

still_char_device() {
  checks=$((checks + 1))
  [ -c /dev/full ] || fail "/dev/full is no longer a device"
}

# --------------------------------------------------------------- the table
# One line a row, fields separated by '|':
#   name | setup (shell, run in the scene) | source | destination |
#   runner (a prefix: environment, limits) | compress | encrypt level 0 |
#   encrypt level 3
# The last three are "status headline"; headlines are matched as extended
# regular expressions against stderr; an expected status of 0 means the run
# succeeds and writes the new page. $S is the scene's folder.
# Runners: NONROOT (skipped as root, who reads any file), NOBODY (run as an
# unprivileged user), NOBODY_ROOT (the same, only when root can give files
# away), STDOUT_FULL, FSIZE_LIMIT, or a command prefix.
READ_FAIL='1 无法读取源文件'
DEST_FAIL='1 无法写入保存路径'
TEMP_FAIL='1 无法创建临时文件'
TEMP_WRITE_FAIL='1 无法写入临时文件'
DIR_FAIL='1 保存路径所在的文件夹不允许创建文件: [^ ]*/out: '
NOT_FOLDER='1 源路径是文件夹, 保存路径也必须是文件夹'
OK=0
TABLE=$(cat <<'ROWS'
missing_source      | :                             | $S/nosuch.html | $S/out/dst.html     |                                  | READ_FAIL | READ_FAIL | READ_FAIL
source_is_folder    | mkdir $S/dir                  | $S/dir         | $S/out/dst.html     |                                  | NOT_FOLDER | NOT_FOLDER | NOT_FOLDER
unreadable_source   | chmod 000 $S/src.html         | $S/src.html    | $S/out/dst.html     | NONROOT                          | READ_FAIL | READ_FAIL | READ_FAIL
source_read_error   | :                             | /proc/self/mem | $S/out/dst.html     |                                  | READ_FAIL | READ_FAIL | READ_FAIL
source_vanishes     | :                             | $S/src.html    | $S/out/dst.html     | env LD_PRELOAD=$HOOK TARVIK_FAULT_UNLINK=$S/src.html ASAN_OPTIONS=verify_asan_link_order=0 | READ_FAIL | READ_FAIL | READ_FAIL
dest_folder_missing | :                             | $S/src.html    | $S/nodir/dst.html   |                                  | DEST_FAIL | DEST_FAIL | DEST_FAIL
dest_name_is_folder | mkdir -p $S/box/src.html      | $S/src.html    | $S/box              |                                  | DEST_FAIL | DEST_FAIL | DEST_FAIL
dest_read_only      | chmod 444 $S/out/dst.html     | $S/src.html    | $S/out/dst.html     | NOBODY                           | DEST_FAIL | DEST_FAIL | DEST_FAIL
dest_folder_555     | chmod 666 $S/out/dst.html; chmod 555 $S/out | $S/src.html | $S/out/dst.html | NOBODY      | DIR_FAIL  | DIR_FAIL  | DIR_FAIL
dest_sticky_folder  | chmod 666 $S/out/dst.html; chmod 1777 $S/out | $S/src.html | $S/out/dst.html | NOBODY_ROOT | DIR_FAIL  | DIR_FAIL  | DIR_FAIL
dest_full_device    | :                             | $S/src.html    | /dev/full           |                                  | DEST_FAIL | DEST_FAIL | DEST_FAIL
stdout_full_device  | :                             | $S/src.html    | -                   | STDOUT_FULL                      | DEST_FAIL | DEST_FAIL | DEST_FAIL
disk_full           | printf %0300000d 0 >>$S/src.html | $S/src.html | $S/out/dst.html | FSIZE_LIMIT           | DEST_FAIL | DEST_FAIL | TEMP_WRITE_FAIL
no_unnamed_files    | :                             | $S/src.html    | $S/out/dst.html     | env LD_PRELOAD=$HOOK TARVIK_FAULT_NO_TMPFILE=1 ASAN_OPTIONS=verify_asan_link_order=0 | OK | OK | OK
no_unnamed_files_full | printf %0300000d 0 >>$S/src.html | $S/src.html | $S/out/dst.html | FSIZE_LIMIT env LD_PRELOAD=$HOOK TARVIK_FAULT_NO_TMPFILE=1 ASAN_OPTIONS=verify_asan_link_order=0 | DEST_FAIL | DEST_FAIL | TEMP_WRITE_FAIL
temp_folder_missing | :                             | $S/src.html    | $S/out/dst.html     | env TMPDIR=$S/nosuch             | OK        | OK        | TEMP_FAIL
temp_is_a_file      | touch $S/tmpfile              | $S/src.html    | $S/out/dst.html     | env TMPDIR=$S/tmpfile            | OK        | OK        | TEMP_FAIL
ROWS
)

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

# The disk-full row: writes beyond 64 KiB fail with EFBIG instead of killing
# the process (SIGXFSZ ignored), as on a full file system.
limited() { (trap '' XFSZ; ulimit -f 64; exec "$@"); }

run_row() {
  local setup=$1 src=$2 dst=$3 runner=$4 expect=$5
  shift 5
  local status headline
  expect=${!expect}
  status=${expect%% *}
  headline=${expect#* }
  [ "$headline" = "$expect" ] && headline=''

  eval "$setup"
  local -a cmd=("$TARVIK" "$@" "$src" "$dst")
  local out="$S/stdout"
  case $runner in
    '') ;;
    NONROOT) ;;
    NOBODY | NOBODY_ROOT)
      # The scene must be theirs to read, its temporary folder theirs to use.
      chmod 755 "$S"; chmod 644 "$S/src.html"; chmod 1777 "$S/tmp"
      cmd=(as_nobody "${cmd[@]}") ;;
    STDOUT_FULL) out=/dev/full ;;
    FSIZE_LIMIT*) eval "cmd=(limited ${runner#FSIZE_LIMIT} \"\${cmd[@]}\")" ;;
    *) eval "cmd=($runner \"\${cmd[@]}\")" ;;
  esac
  "${cmd[@]}" >"$out" 2>"$S/stderr"
  local rc=$?

  checks=$((checks + 1))
  [ "$rc" = "$status" ] || fail "exit status $rc, expected $status; stderr: $(cat "$S/stderr")"
  if [ "$status" = 0 ]; then
    # Success: the destination holds what an undisturbed run writes.
    "$TARVIK" "$@" "$S/src.html" "$S/expected.html" 2>/dev/null
    cmp -s "$S/out/dst.html" "$S/expected.html" || fail "destination is not the complete result"
    rm -f "$S/expected.html"
  else
    checks=$((checks + 1))
    grep -Eq -- "$headline" "$S/stderr" || fail "stderr lacks '$headline': $(cat "$S/stderr")"
    old_kept
  fi
  [ -e "$S/nosuch.html" ] && fail "a file was created at the missing source's path"
  [ -e "$S/nodir" ] && fail "the missing destination folder was created"
  [ -d "$S/out" ] || fail "the destination folder is gone"
  no_leftovers
  still_char_device
  chmod -R u+rwX "$S" 2>/dev/null
}

while IFS= read -r line; do
  IFS='|' read -r name f2 f3 f4 f5 f6 f7 f8 <<<"$line"
  name=$(trim "$name")
  setup=$(trim "$f2"); src=$(trim "$f3"); dst=$(trim "$f4"); runner=$(trim "$f5")
  on_compress=$(trim "$f6"); on_encrypt0=$(trim "$f7"); on_encrypt3=$(trim "$f8")
  if [ "$runner" = NONROOT ] && [ "$ME" = 0 ]; then
    echo "skip $name: running as root, which reads files whatever their mode" \
         "(source_read_error covers a source that fails when read)"
    continue
  fi
  if [ "$runner" = NOBODY_ROOT ] && [ "$ME" != 0 ]; then
    echo "skip $name: needs root to give the folder and the file to another user"
    continue
  fi
  if [ "${runner#NOBODY}" != "$runner" ] && [ "$ME" = 0 ] && ! as_nobody test -x "$WORK"; then
    echo "skip $name: an unprivileged user cannot reach $WORK"
    continue
  fi
  for op in compress encrypt0 encrypt3; do
    scene "${name}_$op"
    src_e=$(eval "printf '%s' \"$src\""); dst_e=$(eval "printf '%s' \"$dst\"")
    runner_e=$(eval "printf '%s' \"$runner\"")
    case $op in
      compress) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_compress" compress ;;
      encrypt0) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_encrypt0" encrypt --level 0 ;;
      encrypt3) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_encrypt3" encrypt --level 3 ;;
    esac
  done
  echo "ran  $name"
done <<<"$TABLE"

# ------------------------------------------------------------------ streams
# Descriptor names mean the inherited descriptor, and a stream is written as
# the result is produced, never staged and never replaced.

expected_of() {  # OP...: what an undisturbed run makes of the scene's source
  "$TARVIK" "$@" "$S/src.html" "$S/expected.html" 2>/dev/null
}

for args in "compress" "encrypt --level 0" "encrypt --level 2"; do
  scene "stdout_appended_${args// /_}"
  expected_of $args
  for name in /dev/stdout /dev/fd/1 /proc/self/fd/1; do
    printf 'HEADER\n' >"$S/app.html"
    "$TARVIK" $args "$S/src.html" "$name" >>"$S/app.html" 2>"$S/stderr"
    checks=$((checks + 1))
    { printf 'HEADER\n'; cat "$S/expected.html"; } | cmp -s - "$S/app.html" ||
      fail "$name appended to a file: the file is not HEADER then the page; stderr: $(cat "$S/stderr")"
    { echo first; "$TARVIK" $args "$S/src.html" "$name"; echo last; } >"$S/framed.html" 2>"$S/stderr"
    checks=$((checks + 1))
    { echo first; cat "$S/expected.html"; echo last; } | cmp -s - "$S/framed.html" ||
      fail "$name between two echos: the lines around the page were lost"
  done
  rm -f "$S/app.html" "$S/framed.html" "$S/expected.html"
  old_kept
  no_leftovers
done
echo "ran  /dev/stdout appended to a file"

# Compressing into a pipe needs no temporary space at all.
scene compress_to_pipe_without_tmp
expected_of compress
TMPDIR=$S/nosuch "$TARVIK" compress "$S/src.html" - 2>"$S/stderr" | cat >"$S/piped.html"
checks=$((checks + 1))
cmp -s "$S/piped.html" "$S/expected.html" || fail "compress to a pipe with no temporary folder: $(cat "$S/stderr")"
rm -f "$S/piped.html" "$S/expected.html"
no_leftovers
echo "ran  compress to a pipe with no temporary folder"

# A reader that stops early ends the run quietly, as it ends cat.
BIG="$WORK/closed_pipe.html"
yes '<p>a  line  of  text</p>' | head -c 4000000 >"$BIG"
for args in "compress" "encrypt --level 1" "encrypt --level 2"; do
  scene "closed_pipe_${args// /_}"
  "$TARVIK" $args "$BIG" - 2>"$S/stderr" | head -c 10 >/dev/null
  rc=${PIPESTATUS[0]}
  checks=$((checks + 1))
  [ "$rc" = 141 ] || fail "into a closed pipe: status $rc, expected 141 (SIGPIPE)"
  [ -s "$S/stderr" ] && fail "into a closed pipe: a message: $(cat "$S/stderr")"
  no_leftovers
done
rm -f "$BIG"
echo "ran  a pipe closed by its reader"

# ------------------------------------------------------------ destinations

# A dangling link: its target is created, and the link stays a link.
for args in "compress" "encrypt --level 1"; do
  scene "dangling_link_${args// /_}"
  expected_of $args
  mkdir "$S/site"
  ln -s ../site/page.html "$S/out/link.html"
  "$TARVIK" $args "$S/src.html" "$S/out/link.html" 2>"$S/stderr"
  checks=$((checks + 1))
  [ -L "$S/out/link.html" ] || fail "the link was replaced"
  cmp -s "$S/site/page.html" "$S/expected.html" || fail "the link's target is not the page: $(cat "$S/stderr")"
  [ "$(ls -A "$S/site")" = page.html ] || fail "beside the target: $(ls -A "$S/site")"
  rm -f "$S/out/link.html" "$S/expected.html"
  no_leftovers
done
echo "ran  a dangling link"

# A replaced destination keeps its mode and extended attributes, ACLs among
# them (and its owner, where we may give files away).
if command -v setfattr >/dev/null && command -v setfacl >/dev/null &&
   setfattr -n user.probe -v 1 "$WORK" 2>/dev/null; then
  setfattr -x user.probe "$WORK"
  for args in "compress" "encrypt --level 1"; do
    scene "attributes_kept_${args// /_}"
    chmod 0640 "$S/out/dst.html"
    setfattr -n user.origin -v "kept by tarvik" "$S/out/dst.html"
    setfacl -m u:65534:rw "$S/out/dst.html"
    [ "$ME" = 0 ] && chown 65534:65534 "$S/out/dst.html"
    before=$(cd "$S/out" && getfattr -d -m - dst.html 2>/dev/null; getfacl -cp dst.html 2>/dev/null; stat -c '%a %u %g' dst.html)
    "$TARVIK" $args "$S/src.html" "$S/out/dst.html" 2>"$S/stderr"
    after=$(cd "$S/out" && getfattr -d -m - dst.html 2>/dev/null; getfacl -cp dst.html 2>/dev/null; stat -c '%a %u %g' dst.html)
    checks=$((checks + 1))
    [ "$(cat "$S/out/dst.html")" != "$OLD" ] || fail "the destination was not replaced: $(cat "$S/stderr")"
    [ "$before" = "$after" ] || fail "attributes changed:"$'\n'"$before"$'\n'"--- became ---"$'\n'"$after"
    no_leftovers
  done
  echo "ran  extended attributes and ACLs kept"
else
  echo "skip extended attributes: setfattr/setfacl missing or user attributes unsupported here"
fi

# The 0x1A rule: text-mode reading ends the input there; bytes after it are
# not lost silently.
scene eof_marker
printf '<p>one</p>\r\n\x1a<p>two</p>' >"$S/src.html"
"$TARVIK" encrypt "$S/src.html" "$S/out/dst.html" 2>"$S/stderr"
rc=$?
checks=$((checks + 1))
[ "$rc" = 0 ] || fail "status $rc with a 0x1A in the page"
grep -q '源文件在第 13 字节处遇到 0x1A, 其后的内容未处理' "$S/stderr" || fail "no 0x1A warning: $(cat "$S/stderr")"
printf '<p>one</p>\x1a' >"$S/src.html"
"$TARVIK" encrypt "$S/src.html" "$S/out/dst.html" 2>"$S/stderr"
"$TARVIK" compress "$S/src.html" "$S/out/dst.html" 2>>"$S/stderr"
checks=$((checks + 1))
[ -s "$S/stderr" ] && fail "a warning for a final 0x1A, or for compress: $(cat "$S/stderr")"
no_leftovers
echo "ran  a 0x1A byte in the middle of the page"

# The race: root encrypts into a folder that an unprivileged user owns, while
# that user swaps every new name there for a link to a file only root may
# touch. The file must keep its content, owner and mode.
if [ "$ME" = 0 ]; then
  RACE=$(mktemp -d /tmp/tarvik-race-XXXXXX)
  chmod 755 "$RACE"
  mkdir "$RACE/shared"
  printf 'VICTIM, ROOT ONLY' >"$RACE/victim"
  chmod 600 "$RACE/victim"
  printf '<p>page</p>\n' >"$RACE/src.html"
  printf 'old' >"$RACE/shared/d.html"
  cp "$SWAPPER" "$RACE/swapper"
  chown -R 65534:65534 "$RACE/shared"
  victim_before=$(stat -c '%a %u %g %s' "$RACE/victim")
  as_nobody "$RACE/swapper" "$RACE/shared" "$RACE/victim" "$RACE/stop" >"$RACE/swaps" 2>&1 &
  swapper=$!
  sleep 0.2
  refused=0
  for i in $(seq 15); do
    TMPDIR=$RACE/shared "$TARVIK" encrypt --level 1 "$RACE/src.html" "$RACE/shared/d.html" 2>>"$RACE/stderr" ||
      refused=$((refused + 1))
  done
  touch "$RACE/stop"
  wait "$swapper"
  checks=$((checks + 1))
  [ "$(cat "$RACE/victim")" = 'VICTIM, ROOT ONLY' ] || fail "race: the root-only file was overwritten"
  [ "$(stat -c '%a %u %g %s' "$RACE/victim")" = "$victim_before" ] ||
    fail "race: the root-only file's owner or mode changed: $(stat -c '%a %u %g %s' "$RACE/victim")"
  echo "ran  the staging race: $(cat "$RACE/swaps") names swapped, $refused of 15 runs refused"
  rm -rf "$RACE"
else
  echo "skip the staging race: needs root to run the victim as root"
fi

# ------------------------------------------------------------ folder runs
# Below the two folders named, a folder run follows no link: not in SRC,
# where a listed file may have become a link by the time it is opened, and
# not in DST, where nothing outside may be written, made or removed.

HOOKED="env LD_PRELOAD=$HOOK ASAN_OPTIONS=verify_asan_link_order=0"

# A listed file turned into a link to a root-only file just as it is opened:
# the link is made again as a link, and nothing is read through it.
for victim in f.css p.html; do
  scene "folder_file_became_link_${victim%.*}"
  mkdir "$S/site"
  printf 'only root may read this' >"$S/secret"
  chmod 600 "$S/secret"
  printf 'safe' >"$S/site/f.css"
  printf '<p>safe</p>' >"$S/site/p.html"
  $HOOKED TARVIK_FAULT_TO_LINK="$victim" TARVIK_FAULT_LINK_TARGET="$S/secret" \
    "$TARVIK" compress --quiet "$S/site" "$S/dist" 2>"$S/stderr"
  rc=$?
  checks=$((checks + 1))
  [ -L "$S/site/$victim" ] || fail "the hook did not turn $victim into a link"
  [ "$rc" = 0 ] || fail "status $rc: $(cat "$S/stderr")"
  [ "$(readlink "$S/dist/$victim")" = "$S/secret" ] || fail "$victim is not the link it became"
  grep -rl 'only root' "$S/dist" 2>/dev/null | grep -q . && fail "the root-only file was read through the link"
  no_leftovers
done
echo "ran  a listed file that is a link when opened"

# The issue's DST cases: a link left in DST by an earlier run, where SRC now
# has a folder; links another user planted where SRC has a folder and a
# page. Each is replaced, and what they point at is unchanged.
scene folder_dst_links
mkdir -p "$S/proj/site" "$S/proj/shared" "$S/victims"
printf 'ORIGINAL' >"$S/proj/shared/keep.css"
ln -s ../shared "$S/proj/site/assets"
printf '<p>i</p>' >"$S/proj/site/index.html"
"$TARVIK" compress --quiet "$S/proj/site" "$S/proj/dist" 2>"$S/stderr"
checks=$((checks + 1))
[ "$(readlink "$S/proj/dist/assets")" = ../shared ] || fail "the first run did not make the link: $(cat "$S/stderr")"
rm "$S/proj/site/assets"
mkdir -p "$S/proj/site/assets" "$S/proj/site/planted"
printf 'NEW' >"$S/proj/site/assets/keep.css"
printf 'NEW' >"$S/proj/site/planted/x.css"
printf '<p>page</p>' >"$S/proj/site/page.html"
printf 'VICTIM' >"$S/victims/x.css"
printf 'VICTIM' >"$S/victims/page.html"
ln -s "$S/victims" "$S/proj/dist/planted"
ln -s "$S/victims/page.html" "$S/proj/dist/page.html"
[ "$ME" = 0 ] && chown -h 65534:65534 "$S/proj/dist/planted" "$S/proj/dist/page.html"
outside_before=$(cd "$S" && find proj/shared victims | sort | xargs ls -ld --time-style=+%s.%N; cat proj/shared/* victims/*)
"$TARVIK" compress --quiet "$S/proj/site" "$S/proj/dist" 2>"$S/stderr"
rc=$?
outside_after=$(cd "$S" && find proj/shared victims | sort | xargs ls -ld --time-style=+%s.%N; cat proj/shared/* victims/*)
checks=$((checks + 1))
[ "$rc" = 0 ] || fail "status $rc: $(cat "$S/stderr")"
[ "$outside_before" = "$outside_after" ] || fail "outside DST changed:"$'\n'"$outside_after"
for f in assets/keep.css planted/x.css; do
  [ "$(cat "$S/proj/dist/$f")" = NEW ] && [ ! -L "$S/proj/dist/${f%/*}" ] || fail "$f: the link was not replaced by a folder"
done
[ -f "$S/proj/dist/page.html" ] && [ ! -L "$S/proj/dist/page.html" ] || fail "page.html: the link was not replaced"
no_leftovers
echo "ran  links in DST where SRC has a folder or a page"

# DST itself a link that another user planted, to a folder or to nothing
# yet: refused, as a single page's destination is; nothing is made there.
if [ "$ME" = 0 ]; then
  for target in folder missing; do
    scene "folder_dst_foreign_link_$target"
    mkdir -p "$S/site"
    printf '<p>x</p>' >"$S/site/index.html"
    [ $target = folder ] && mkdir "$S/victims"
    ln -s "$S/victims" "$S/dist"
    chown -h 65534:65534 "$S/dist"
    "$TARVIK" compress "$S/site" "$S/dist" 2>"$S/stderr"
    rc=$?
    checks=$((checks + 1))
    [ "$rc" = 1 ] && grep -q '保存路径是其他用户建立的符号链接' "$S/stderr" || fail "status $rc: $(cat "$S/stderr")"
    [ -z "$(ls -A "$S/victims" 2>/dev/null)" ] || fail "written through the link: $(ls -A "$S/victims")"
    no_leftovers
  done
  echo "ran  DST a link another user planted"
fi

if [ "$ME" = 0 ]; then
  RACE=$(mktemp -d /tmp/tarvik-race-XXXXXX)
  chmod 755 "$RACE"
  ATTACK=$RACE/attack.sh

  # The source race: a user who may write into SRC swaps its files for
  # links to a root-only file and back, again and again, while root runs.
  mkdir "$RACE/site"
  printf 'only-root-may-read' >"$RACE/secret"
  chmod 600 "$RACE/secret"
  for i in $(seq 50); do printf 'safe' >"$RACE/site/f$i.css"; printf '<p>safe</p>' >"$RACE/site/p$i.html"; done
  chown -R 65534:65534 "$RACE/site"
  cat >"$ATTACK" <<'SCRIPT'
cd "$1" || exit 1
while [ ! -e stop ]; do
  for i in $(seq 50); do
    ln -sf "$PWD/secret" site/t$i && mv -f site/t$i site/f$i.css
    ln -sf "$PWD/secret" site/u$i && mv -f site/u$i site/p$i.html
    printf safe >site/t$i && mv -f site/t$i site/f$i.css
    printf '<p>safe</p>' >site/u$i && mv -f site/u$i site/p$i.html
  done
done
SCRIPT
  as_nobody bash "$ATTACK" "$RACE" &
  attacker=$!
  leaked=0 links=0
  for k in $(seq 24); do
    rm -rf "$RACE/out"
    if [ $((k % 2)) = 0 ]; then op="compress"; else op="encrypt --level 1"; fi
    TMPDIR=$RACE "$TARVIK" $op --quiet "$RACE/site" "$RACE/out" 2>/dev/null
    grep -rlq only-root "$RACE/out" 2>/dev/null && leaked=$((leaked + 1))
    links=$((links + $(find "$RACE/out" -type l | wc -l)))
  done
  touch "$RACE/stop"
  wait "$attacker"
  checks=$((checks + 1))
  [ "$leaked" = 0 ] || fail "source race: $leaked of 24 runs published the root-only file"
  echo "ran  the source race: 24 runs, $links links copied as links, $leaked leaks"
  rm -rf "$RACE/site" "$RACE/out" "$RACE/stop"

  # The destination race: another user, who owns DST, swaps a folder of it
  # for a link to a folder of root's, again and again, while root runs.
  mkdir -p "$RACE/site/sub" "$RACE/dist" "$RACE/shared"
  for i in $(seq 30); do printf '<p>page  %s</p>' "$i" >"$RACE/site/sub/p$i.html"; done
  printf 'ROOT' >"$RACE/shared/keep.html"
  chown 65534:65534 "$RACE/dist"
  shared_before=$(ls -l --time-style=+%s.%N "$RACE/shared"; cat "$RACE/shared/keep.html")
  cat >"$ATTACK" <<'SCRIPT'
cd "$1" || exit 1
n=0
while [ ! -e stop ]; do
  n=$((n + 1))
  mv -T dist/sub dist/.gone$n 2>/dev/null
  ln -sfn "$PWD/shared" dist/sub 2>/dev/null
done
SCRIPT
  as_nobody bash "$ATTACK" "$RACE" &
  attacker=$!
  failed=0
  for k in $(seq 20); do
    TMPDIR=$RACE "$TARVIK" compress --quiet "$RACE/site" "$RACE/dist" 2>/dev/null || failed=$((failed + 1))
  done
  touch "$RACE/stop"
  wait "$attacker"
  checks=$((checks + 1))
  [ "$(ls -l --time-style=+%s.%N "$RACE/shared"; cat "$RACE/shared/keep.html")" = "$shared_before" ] ||
    fail "destination race: the folder outside DST changed: $(ls -l "$RACE/shared")"
  echo "ran  the destination race: 20 runs, $failed met a link and said so"
  rm -rf "$RACE"
else
  echo "skip the folder races: need root to run as the victim"
fi

# kill -9 where the file system keeps no unnamed files: the result was
# staged under a name, which the killed run could not remove. The next run
# into that folder removes it, and leaves a run of its own alone.
kill_then_rerun() {  # NAME PREFIX: PREFIX runs tarvik on such a file system
  local name=$1 prefix=$2 delay stale=0
  BIG="$WORK/big.html"
  yes '<tr><td>cell   one</td>	<td>cell two</td></tr>' | head -c $((12 << 20)) >"$BIG"
  ref="$WORK/big.expected"
  "$TARVIK" encrypt --level 1 "$BIG" "$ref"
  for delay in 0 0.2; do
    scene "${name}_$delay"
    $prefix "$TARVIK" encrypt --level 1 "$BIG" "$S/out/dst.html" 2>/dev/null &
    pid=$!
    # Killed once its staging file is there, and again a while later.
    for _ in $(seq 100); do [ -n "$(find "$S/out" -name '.*tarvik-*')" ] && break; sleep 0.02; done
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$(find "$S/out" -name '.*tarvik-*')" ] && stale=$((stale + 1))
    # A second run into that folder while a third, live, stages there too.
    $prefix "$TARVIK" encrypt --level 1 "$BIG" "$S/out/live.html" 2>"$S/stderr.live" &
    live=$!
    sleep 0.1
    $prefix "$TARVIK" compress "$S/src.html" "$S/out/other.html" 2>"$S/stderr"
    wait "$live"
    rc=$?
    checks=$((checks + 1))
    [ "$rc" = 0 ] || fail "the live run failed: $(cat "$S/stderr.live")"
    [ -s "$S/out/live.html" ] || fail "the live run's result is missing"
    rm -f "$S/out/live.html" "$S/out/other.html" "$S/stderr.live"
    old_or_complete "$ref"
    no_leftovers
  done
  rm -f "$BIG" "$ref"
  checks=$((checks + 1))
  [ "$stale" -gt 0 ] || fail "no kill left a staging file: the row tests nothing"
  echo "ran  kill -9 $name, then a second run: $stale of 2 left a staging file, removed"
}
kill_then_rerun no_unnamed_files "$HOOKED TARVIK_FAULT_NO_TMPFILE=1"

# The same on a real FUSE file system, and a folder run killed there.
FUSE_MNT=$WORK/fuse
mkdir -p "$WORK/fuse_real" "$FUSE_MNT"
if command -v bindfs >/dev/null && bindfs "$WORK/fuse_real" "$FUSE_MNT" 2>/dev/null; then
  trap 'fusermount -u "$FUSE_MNT" 2>/dev/null || umount "$FUSE_MNT"' EXIT
  SAVED_WORK=$WORK
  WORK=$FUSE_MNT
  kill_then_rerun fuse ""
  scene fuse_folder_run
  mkdir -p "$S/site/a" "$S/site/b"
  for i in 1 2 3; do
    yes '<p>cell   one</p>' | head -c $((3 << 20)) >"$S/site/a/p$i.html"
    yes '<p>cell   two</p>' | head -c $((3 << 20)) >"$S/site/b/p$i.html"
  done
  "$TARVIK" encrypt --level 1 --jobs 2 --quiet "$S/site" "$S/dist" 2>/dev/null &
  pid=$!
  for _ in $(seq 100); do [ -n "$(find "$S/dist" -name '.*tarvik-*' 2>/dev/null)" ] && break; sleep 0.02; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  stale=$(find "$S/dist" -name '.*tarvik-*' | wc -l)
  "$TARVIK" compress --quiet "$S/site" "$S/dist" 2>"$S/stderr"
  rc=$?
  checks=$((checks + 1))
  [ "$rc" = 0 ] || fail "the second folder run failed: $(cat "$S/stderr")"
  left=$(find "$S/dist" -name '.*tarvik-*')
  [ -z "$left" ] || fail "the second folder run left: $left"
  echo "ran  kill -9 of a folder run on FUSE, then a second run: $stale staging files removed"
  WORK=$SAVED_WORK
  rm -rf "${FUSE_MNT:?}"/*
  fusermount -u "$FUSE_MNT" 2>/dev/null || umount "$FUSE_MNT"
  trap - EXIT
else
  echo "skip kill -9 on FUSE: no bindfs, or it cannot mount here"
fi

# ------------------------------------------------------------ interruptions

# A script's background job starts with SIGINT ignored, and tarvik leaves an
# ignored signal ignored (nohup relies on that). Ctrl+C reaches a foreground
# job, whose SIGINT is not ignored: that is how these runs start.
FOREGROUND="env --default-signal=INT,QUIT"

op_args() {
  case $1 in
    compress) echo compress ;;
    encrypt1) echo encrypt --level 1 ;;
  esac
}

# Waits up to $2 seconds for process $1; its exit status in $rc, or 'hung'.
wait_for() {
  local pid=$1 limit=$2 t=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$t" -ge $((limit * 10)) ]; then
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      rc=hung
      return
    fi
    sleep 0.1
    t=$((t + 1))
  done
  wait "$pid"
  rc=$?
}

# A signal while the run waits on its input. The source is a pipe the test
# feeds, so where the run stands is certain: it waits for a writer to open
# the pipe ("never opened"), or half the page has gone in and the input then
# ends or stalls (the writer keeps the pipe open). The run must stop either way.
for input in ends stalls never_opened; do
  for op in compress encrypt1; do
    for sig in INT TERM; do
      scene "signal_${sig}_input_${input}_$op"
      mkfifo "$S/pipe.html"
      $FOREGROUND "$TARVIK" $(op_args $op) "$S/pipe.html" "$S/out/dst.html" 2>"$S/stderr" &
      pid=$!
      if [ "$input" != never_opened ]; then
        exec 3>"$S/pipe.html"
        head -c 1000000 /dev/zero | tr '\0' 'a' >&3
      fi
      sleep 0.3  # let the run swallow what it was given and wait for more
      kill -"$sig" "$pid"
      [ "$input" = ends ] && exec 3>&-
      wait_for "$pid" 5
      exec 3>&-
      checks=$((checks + 1))
      case $rc in
        hung) fail "still running 5 s after SIG$sig; killed" ;;
        0) fail "reported success after SIG$sig" ;;
        # Stopped while waiting for the source to open or to send, or later:
        # the cancel headline either way.
        *) grep -Eq "操作已取消" "$S/stderr" ||
             fail "stderr lacks the cancel message: $(cat "$S/stderr")" ;;
      esac
      old_kept
      no_leftovers
    done
  done
  echo "ran  signal while the input ${input/_/ }"
done

# A signal while the run waits on its destination: a FIFO nobody reads, or a
# pipe whose reader has stopped reading. The run must stop within a second.
for wait_on in fifo_without_reader stalled_pipe; do
  for op in compress encrypt1; do
    for sig in INT TERM HUP; do
      scene "signal_${sig}_${wait_on}_$op"
      if [ $wait_on = fifo_without_reader ]; then
        mkfifo "$S/out/fifo"
        $FOREGROUND "$TARVIK" $(op_args $op) "$S/src.html" "$S/out/fifo" 2>"$S/stderr" &
        pid=$!
      else
        yes '<p>a  line  of  text</p>' | head -c 4000000 >"$S/src.html"
        mkfifo "$S/stall"
        sleep 30 <"$S/stall" &
        sleeper=$!
        $FOREGROUND "$TARVIK" $(op_args $op) "$S/src.html" - >"$S/stall" 2>"$S/stderr" &
        pid=$!
      fi
      sleep 0.3
      kill -"$sig" "$pid"
      wait_for "$pid" 1
      checks=$((checks + 1))
      case $rc in
        hung) fail "still waiting 1 s after SIG$sig; killed" ;;
        0) fail "reported success after SIG$sig" ;;
        *) grep -Eq "操作已取消" "$S/stderr" || fail "stderr lacks the cancel message: $(cat "$S/stderr")" ;;
      esac
      [ $wait_on = stalled_pipe ] && { kill "$sleeper" 2>/dev/null; wait "$sleeper" 2>/dev/null; rm -f "$S/stall"; }
      [ -p "$S/out/fifo" ] && rm -f "$S/out/fifo"
      old_kept
      no_leftovers
    done
  done
  echo "ran  signal while the destination ${wait_on//_/ }"
done

# A signal at an arbitrary moment of a run over a large page: the destination
# is then the old one (run cancelled) or the whole new one (run finished), and
# nothing else is left anywhere. SIGKILL gives no chance to clean up, so no
# file of ours may ever carry a name that outlives the process.
random_moments() {  # OP SIZE_MIB SIGNALS...
  local op=$1 size_mib=$2
  shift 2
  BIG="$WORK/big.html"
  yes '<tr><td>cell   one</td>	<td>cell two</td></tr>' | head -c $((size_mib << 20)) >"$BIG"
  ref="$WORK/big.$op.expected"
  mkdir -p "$WORK/tmp"
  TMPDIR="$WORK/tmp" "$TARVIK" $(op_args $op) "$BIG" "$ref" || fail "undisturbed $op of the large page failed"
  local n=0 cancelled=0 finished=0 delay sig
  for delay in 0.02 0.05 0.1 0.2 0.4; do
    for sig in "$@"; do
      n=$((n + 1))
      scene "signal_large_${op}_${sig}_$n"
      $FOREGROUND ${RUN_PREFIX:-} "$TARVIK" $(op_args $op) "$BIG" "$S/out/dst.html" 2>"$S/stderr" &
      pid=$!
      sleep "$delay"
      kill -"$sig" "$pid" 2>/dev/null
      wait_for "$pid" 60
      checks=$((checks + 1))
      if [ "$rc" = 0 ]; then
        finished=$((finished + 1))
        cmp -s "$S/out/dst.html" "$ref" || fail "finished after SIG$sig but the destination is incomplete"
      elif [ "$rc" = hung ]; then
        fail "still running 60 s after SIG$sig; killed"
      else
        # Killed, or cancelled and ended by the signal: a run killed after
        # its rename has finished its work.
        cmp -s "$S/out/dst.html" "$ref" && finished=$((finished + 1)) || cancelled=$((cancelled + 1))
        old_or_complete "$ref"
      fi
      no_leftovers
      rm -rf "$S"
    done
  done
  rm -f "$ref" "$BIG"
  echo "ran  $* at random moments ($op of a $size_mib MiB page):" \
       "$cancelled stopped, $finished finished"
}
# Sizes that take a good fraction of a second: encryption writes 9 bytes
# (temporary and destination) for every byte it reads at level 1.
random_moments compress 128 INT TERM
random_moments encrypt1 24 INT TERM
random_moments encrypt1 12 KILL USR1 XFSZ
# Where the file system keeps no unnamed files the result has a name while
# it is written; a caught signal must still remove it.
RUN_PREFIX="env LD_PRELOAD=$HOOK TARVIK_FAULT_NO_TMPFILE=1 ASAN_OPTIONS=verify_asan_link_order=0" \
  random_moments encrypt1 12 INT TERM

echo "$checks checks, $failures failures"
[ "$failures" = 0 ]
