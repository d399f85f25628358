#!/usr/bin/env bash
# The fault table: every way a run can fail, for compress and encrypt alike.
# Each failure must be reported (exit status and the message's headline), must
# leave an existing destination exactly as it was, must create nothing where
# the source was, and must leave no temporary (my_*) or staging
# (.NAME.tarvik-*) file behind. Interrupted runs must leave either the old
# destination or the complete new one.
#
# Usage: fault_table.sh TARVIK OPEN_HOOK_LIBRARY WORK_DIR
set -u

TARVIK=$(realpath "$1")
HOOK=$(realpath "$2")
WORK=$3
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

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

no_leftovers() {
  checks=$((checks + 1))
  local left
  left=$(find "$S" /dev -maxdepth 3 \( -name 'my_*' -o -name '.*.tarvik-*' -o -name '.tarvik-*' \
    -o -name 'tarvik-out-*' \) 2>/dev/null)
  [ -z "$left" ] || fail "left behind: $left"
}

still_char_device() {
  checks=$((checks + 1))
  [ -c /dev/full ] || fail "/dev/full is no longer a device"
}

# --------------------------------------------------------------- the table
# One line a row, fields separated by '|':
#   name | setup (shell, run in the scene) | source | destination |
#   runner (a prefix: environment, limits) | compress: status headline |
#   encrypt: status headline
# Headlines are matched as extended regular expressions against stderr; an
# expected status of 0 means the run succeeds and writes the new page.
# $S is the scene's folder.
READ_FAIL='1 无法读取源文件'
DEST_FAIL='1 无法写入保存路径'
TEMP_FAIL='1 无法创建临时文件'
FULL_FAIL='1 无法写入保存路径|无法创建临时文件'  # whichever file fills up first
TABLE=$(cat <<'ROWS'
missing_source      | :                             | $S/nosuch.html | $S/out/dst.html     |                                  | READ_FAIL | READ_FAIL
source_is_folder    | mkdir $S/dir                  | $S/dir         | $S/out/dst.html     |                                  | READ_FAIL | READ_FAIL
unreadable_source   | chmod 000 $S/src.html         | $S/src.html    | $S/out/dst.html     | NONROOT                          | READ_FAIL | READ_FAIL
source_read_error   | :                             | /proc/self/mem | $S/out/dst.html     |                                  | READ_FAIL | READ_FAIL
source_vanishes     | :                             | $S/src.html    | $S/out/dst.html     | env LD_PRELOAD=$HOOK TARVIK_FAULT_UNLINK=$S/src.html ASAN_OPTIONS=verify_asan_link_order=0 | READ_FAIL | READ_FAIL
dest_folder_missing | :                             | $S/src.html    | $S/nodir/dst.html   |                                  | DEST_FAIL | DEST_FAIL
dest_is_folder      | :                             | $S/src.html    | $S/out              |                                  | DEST_FAIL | DEST_FAIL
dest_full_device    | :                             | $S/src.html    | /dev/full           |                                  | DEST_FAIL | DEST_FAIL
stdout_full_device  | :                             | $S/src.html    | -                   | STDOUT_FULL                      | DEST_FAIL | DEST_FAIL
disk_full           | printf %0300000d 0 >>$S/src.html | $S/src.html | $S/out/dst.html | FSIZE_LIMIT           | DEST_FAIL | FULL_FAIL
temp_folder_missing | :                             | $S/src.html    | $S/out/dst.html     | env TMPDIR=$S/nosuch             | 0         | TEMP_FAIL
temp_is_a_file      | touch $S/tmpfile              | $S/src.html    | $S/out/dst.html     | env TMPDIR=$S/tmpfile            | 0         | TEMP_FAIL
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
  case $expect in
    READ_FAIL) expect=$READ_FAIL ;;
    DEST_FAIL) expect=$DEST_FAIL ;;
    TEMP_FAIL) expect=$TEMP_FAIL ;;
    FULL_FAIL) expect=$FULL_FAIL ;;
  esac
  status=${expect%% *}
  headline=${expect#* }
  [ "$headline" = "$expect" ] && headline=''

  eval "$setup"
  local -a cmd=("$TARVIK" "$@" "$src" "$dst")
  local out="$S/stdout"
  case $runner in
    '') ;;
    NONROOT) ;;
    STDOUT_FULL) out=/dev/full ;;
    FSIZE_LIMIT) cmd=(limited "${cmd[@]}") ;;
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
  IFS='|' read -r name f2 f3 f4 f5 f6 f7 <<<"$line"
  name=$(trim "$name")
  setup=$(trim "$f2"); src=$(trim "$f3"); dst=$(trim "$f4"); runner=$(trim "$f5")
  on_compress=$(trim "$f6"); on_encrypt=$(trim "$f7")
  if [ "$runner" = NONROOT ] && [ "$(id -u)" = 0 ]; then
    echo "skip $name: running as root, which reads files whatever their mode" \
         "(source_read_error covers a source that fails when read)"
    continue
  fi
  for op in compress encrypt0 encrypt3; do
    scene "${name}_$op"
    src_e=$(eval "printf '%s' \"$src\""); dst_e=$(eval "printf '%s' \"$dst\"")
    runner_e=$(eval "printf '%s' \"$runner\"")
    case $op in
      compress) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_compress" compress ;;
      encrypt0) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_encrypt" encrypt --level 0 ;;
      encrypt3) run_row "$setup" "$src_e" "$dst_e" "$runner_e" "$on_encrypt" encrypt --level 3 ;;
    esac
  done
  echo "ran  $name"
done <<<"$TABLE"

# ------------------------------------------------------------ interruptions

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
      "$TARVIK" $(op_args $op) "$S/pipe.html" "$S/out/dst.html" 2>"$S/stderr" &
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

# A signal at an arbitrary moment of a run over a large page: the destination
# is then the old one (run cancelled) or the whole new one (run finished).
for op in compress encrypt1; do
  # Sizes that take a good fraction of a second: encryption writes 9 bytes
  # (temporary and destination) for every byte it reads at level 1.
  BIG="$WORK/big.html"
  size_mib=$([ $op = compress ] && echo 128 || echo 24)
  yes '<tr><td>cell   one</td>	<td>cell two</td></tr>' | head -c $((size_mib << 20)) >"$BIG"
  ref="$WORK/big.$op.expected"
  mkdir -p "$WORK/tmp"
  TMPDIR="$WORK/tmp" "$TARVIK" $(op_args $op) "$BIG" "$ref" || fail "undisturbed $op of the large page failed"
  n=0 cancelled=0 finished=0
  for delay in 0.02 0.05 0.1 0.2 0.4; do
    for sig in INT TERM; do
      n=$((n + 1))
      scene "signal_large_${op}_$n"
      "$TARVIK" $(op_args $op) "$BIG" "$S/out/dst.html" 2>"$S/stderr" &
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
        cancelled=$((cancelled + 1))
        old_kept
      fi
      no_leftovers
      rm -rf "$S"
    done
  done
  rm -f "$ref" "$BIG"
  echo "ran  signal at random moments ($op of a $size_mib MiB page):" \
       "$cancelled cancelled, $finished finished"
done

echo "$checks checks, $failures failures"
[ "$failures" = 0 ]
