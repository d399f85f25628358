#!/usr/bin/env bash
# The command line: exit statuses, messages, standard streams, nothing left
# behind; its texts in English and, under a Chinese locale, in Chinese.
set -u
tarvik=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LANG LANGUAGE LC_MESSAGES
export TMPDIR=$work/tmp LC_ALL=C.UTF-8
mkdir -p "$TMPDIR"
cd "$work"
failures=0 passed=0

# The two languages of the table.
ENGLISH=C.UTF-8 CHINESE=zh_CN.UTF-8
if ! locale -a 2>/dev/null | grep -qixF zh_CN.utf8; then
  echo "FAIL: no $CHINESE locale to test the Chinese texts in: 'make locales' generates it"
  exit 1
fi

# check NAME EXPECTED_STATUS ENGLISH_PATTERN CHINESE_PATTERN -- command...
# Runs the command in each language; the pattern of that language must match
# its stderr (extended regular expressions; an empty one: stderr stays empty).
check() {
  local name=$1 want=$2 english=$3 chinese=$4
  shift 5
  local lang pattern
  for lang in $ENGLISH $CHINESE; do
    pattern=$english
    [ "$lang" = "$CHINESE" ] && pattern=$chinese
    LC_ALL=$lang "$@" >out 2>err
    local got=$?
    local said=yes
    if [ -z "$pattern" ]; then [ -s err ] && said=no; else grep -qE -- "$pattern" err || said=no; fi
    if [ "$got" != "$want" ] || [ "$said" = no ]; then
      echo "FAIL: $name ($lang): status $got (want $want), stderr: $(cat err)"
      failures=$((failures + 1))
    else
      passed=$((passed + 1))
    fi
  done
}

printf '  <p>a  b</p>\n' > page.html
echo precious > kept.html

check "compress" 0 '' '' -- "$tarvik" compress page.html small.html
[ "$(cat small.html)" = "<p>a b</p> " ] || { echo "FAIL: compress output: $(cat small.html)"; failures=$((failures + 1)); }
check "encrypt level 2 utf-8" 0 '' '' -- "$tarvik" encrypt --level 2 --charset utf-8 page.html enc.html
check "encrypt --level=3" 0 '' '' -- "$tarvik" encrypt --level=3 page.html enc3.html
for lang in $ENGLISH $CHINESE; do
  LC_ALL=$lang "$tarvik" --help >out 2>err
  [ $? = 0 ] && [ ! -s err ] || { echo "FAIL: --help ($lang): $(cat err)"; failures=$((failures + 1)); }
  grep -q "tarvik encrypt \[--level N\]" out || { echo "FAIL: --help ($lang) shows no usage"; failures=$((failures + 1)); }
  grep -q "0x1A" out || { echo "FAIL: --help ($lang) does not tell the 0x1A rule"; failures=$((failures + 1)); }
  grep -q "gb_2312-80" out || { echo "FAIL: --help ($lang) lists no charset names"; failures=$((failures + 1)); }
done
LC_ALL=$ENGLISH "$tarvik" --help | grep -q '^Usage:$' || { echo "FAIL: --help is not English"; failures=$((failures + 1)); }
LC_ALL=$CHINESE "$tarvik" --help | grep -q '^用法:$' || { echo "FAIL: --help is not Chinese"; failures=$((failures + 1)); }
check "version" 0 '' '' -- "$tarvik" --version
grep -qE '^tarvik [0-9]' out || { echo "FAIL: --version: $(cat out)"; failures=$((failures + 1)); }

# Usage errors: status 2, and nothing written.
see_help_en='Run tarvik --help for usage\.' see_help_zh='用 tarvik --help 查看用法。'
check "no command" 2 "^tarvik: missing command$" "^tarvik: 缺少命令$" -- "$tarvik"
check "see the help" 2 "^$see_help_en$" "^$see_help_zh$" -- "$tarvik"
check "unknown command" 2 "unknown command: squash" "未知命令: squash" -- "$tarvik" squash page.html x.html
check "unknown option" 2 "unknown option: --fast" "未知选项: --fast" -- "$tarvik" encrypt --fast page.html x.html
check "a % in an argument" 2 "unknown option: --%s%n$" "未知选项: --%s%n$" -- "$tarvik" encrypt --%s%n page.html x.html
check "level on compress" 2 "unknown option: --level" "未知选项: --level" -- "$tarvik" compress --level 1 page.html x.html
check "level out of range" 2 "must be 0 to 3: 4" "0 到 3: 4" -- "$tarvik" encrypt --level 4 page.html x.html
check "level not a number" 2 "must be 0 to 3: one" "0 到 3: one" -- "$tarvik" encrypt --level one page.html x.html
check "level without value" 2 "option --level needs a value" "选项 --level 缺少参数" -- "$tarvik" encrypt page.html x.html --level
check "jobs out of range" 2 "--jobs must be a number from 1 to 256: 0" "--jobs 必须是 1 到 256 之间的数: 0" -- "$tarvik" compress --jobs 0 page.html x.html
check "unknown charset" 2 "unknown charset: latin1 \(accepted: auto, .*gb_2312-80.*x-unicode20utf8, .*unicodefffe\)" \
  "未知字符集: latin1 \(可用: auto, .*gb_2312-80.*x-unicode20utf8, .*unicodefffe\)" -- "$tarvik" encrypt --charset latin1 page.html x.html
check "not a label of the HTML standard" 2 "unknown charset: cp936" "未知字符集: cp936" -- "$tarvik" encrypt --charset cp936 page.html x.html
check "utf-32 is no charset" 2 "unknown charset: utf-32" "未知字符集: utf-32" -- "$tarvik" encrypt --charset utf-32 page.html x.html
for label in GBK Gb_2312-80 csISO58GB231280 X-GBK chinese UTF-8 Unicode-1-1-UTF-8 x-unicode20utf8 AUTO UTF-16 unicodeFFFE; do
  check "charset label $label" 0 '' '' -- "$tarvik" encrypt --charset "$label" page.html label.html
done
check "missing operands" 2 "^tarvik: missing file operand$" "^tarvik: 缺少源文件和保存路径$" -- "$tarvik" compress
check "missing operands: the hint" 2 "^$see_help_en$" "^$see_help_zh$" -- "$tarvik" compress --quiet
check "missing destination" 2 "^tarvik: missing destination file operand after page\.html$" \
  "^tarvik: page\.html 之后缺少保存路径$" -- "$tarvik" encrypt page.html
check "empty source" 2 "source path must not be empty" "源文件路径不能为空!!" -- "$tarvik" compress "" x.html
check "empty destination" 2 "destination path must not be empty" "保存路径不能为空!!" -- "$tarvik" compress page.html ""
check "an empty one of several" 2 "source path must not be empty" "源文件路径不能为空!!" -- "$tarvik" compress page.html "" .
check "several sources into a file" 2 "^tarvik: with several sources, the destination must be an existing folder: kept\.html$" \
  "^tarvik: 有多个源路径时, 保存路径必须是已有的文件夹: kept\.html$" -- "$tarvik" compress page.html page.html kept.html
check "several sources into a missing folder" 2 "existing folder: x\.html$" "已有的文件夹: x\.html$" \
  -- "$tarvik" compress page.html page.html x.html
check "standard input among several" 2 "standard input \(-\) cannot be one of several sources" \
  "有多个源路径时, 不能用标准输入 \(-\)" -- "$tarvik" compress page.html - .
[ -e x.html ] && { echo "FAIL: a usage error wrote x.html"; failures=$((failures + 1)); }
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a usage error changed kept.html"; failures=$((failures + 1)); }

# Operation failures: status 1, the headline, the path and the reason.
check "same path" 1 "^tarvik: destination path must not be the same as the source path: page.html$" \
  "^tarvik: 保存路径不能与源文件路径相同!! page.html$" -- "$tarvik" compress page.html page.html
ln -s page.html alias.html
check "same file by link" 1 "must not be the same as the source path" "保存路径不能与源文件路径相同!!" -- "$tarvik" encrypt page.html alias.html
check "missing source file" 1 "^tarvik: cannot read the source file: nope.html: No such file or directory$" \
  "^tarvik: 无法读取源文件!! nope.html: 没有那个文件或目录$" -- "$tarvik" compress nope.html kept.html
[ -e nope.html ] && { echo "FAIL: a missing source was created"; failures=$((failures + 1)); }
check "destination folder missing" 1 "cannot write the destination: no/dir/x.html: No such file or directory" \
  "无法写入保存路径!! no/dir/x.html: 没有那个文件或目录" -- "$tarvik" encrypt page.html no/dir/x.html
check "full device" 1 "cannot write the destination: /dev/full: No space left on device" \
  "无法写入保存路径!! /dev/full: 设备上没有空间" -- "$tarvik" encrypt page.html /dev/full
check "temp folder missing" 1 "cannot create a temporary file: $work/none" "无法创建临时文件!! $work/none" \
  -- env TMPDIR="$work/none" "$tarvik" encrypt --level 1 page.html kept.html
check "level 0 needs no temp folder" 0 '' '' -- env TMPDIR="$work/none" "$tarvik" encrypt page.html level0.html
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a failed run changed kept.html"; failures=$((failures + 1)); }
printf 'ab\x1acd' > cut.html
check "0x1A warning" 0 "^tarvik: the source has a 0x1A byte at byte 3; nothing after it was processed$" \
  "^tarvik: 源文件在第 3 字节处遇到 0x1A, 其后的内容未处理$" -- "$tarvik" encrypt cut.html cut.out.html

# As cp: a page into an existing folder takes its own name there; several
# sources go into a folder, each on its own, the others going on after one
# fails.
same() {  # NAME FILE EXPECTED_FILE
  if cmp -s "$2" "$3"; then passed=$((passed + 1)); else echo "FAIL: $1: $2 differs from $3"; failures=$((failures + 1)); fi
}
mkdir -p dist sub site2
ln -s dist dist.link
printf '<p>two  pages</p>' > two.html
"$tarvik" compress two.html two.small.html
printf 'other' > sub/page.html
cp page.html site2/s.html
for dst in dist dist/ dist.link; do
  rm -f dist/page.html
  check "a page into the folder $dst" 0 '' '' -- "$tarvik" compress page.html "$dst"
  same "a page into the folder $dst" dist/page.html small.html
done
check "into a folder, encrypting" 0 '' '' -- "$tarvik" encrypt --level 2 --charset utf-8 page.html dist
same "into a folder, encrypting" dist/page.html enc.html
check "the folder holds the source itself" 1 "must not be the same as the source path: dist/page\.html$" \
  "保存路径不能与源文件路径相同!! dist/page\.html$" -- "$tarvik" compress dist/page.html dist
check "a folder that is not there" 1 "cannot write the destination: nodir/: No such file or directory$" \
  "无法写入保存路径!! nodir/: 没有那个文件或目录$" -- "$tarvik" compress page.html nodir/
[ -e nodir ] && { echo "FAIL: a missing folder DST/ was made a file"; failures=$((failures + 1)); }
if [ "$(id -u)" = 0 ]; then
  ln -s dist planted && chown -h 65534 planted
  check "a folder through another user's link" 1 "symbolic link made by another user; not followed, for safety: planted$" \
    "保存路径是其他用户建立的符号链接, 为安全起见不跟随!! planted$" -- "$tarvik" compress page.html planted
  check "several through another user's link" 1 "not followed, for safety: planted/$" "不跟随!! planted/$" \
    -- "$tarvik" compress page.html two.html planted/
  rm planted
else
  echo "skip: only root can plant a link as another user"
fi
rm -rf dist/*
check "several sources" 0 "pages processed: 1," "处理了 1 个网页," -- "$tarvik" compress page.html two.html site2 dist
same "several sources: the first" dist/page.html small.html
same "several sources: the second" dist/two.html two.small.html
same "several sources: a folder's site" dist/site2/s.html small.html
rm -rf dist/*
check "a failure among several" 1 "^tarvik: cannot read the source file: nope\.html: No such file or directory$" \
  "^tarvik: 无法读取源文件!! nope\.html: 没有那个文件或目录$" -- "$tarvik" compress nope.html two.html dist
same "the others go on" dist/two.html two.small.html
check "one name twice" 1 "^tarvik: will not replace dist/page\.html, written just now, with sub/page\.html$" \
  "^tarvik: 不会用 sub/page\.html 替换刚写入的 dist/page\.html$" -- "$tarvik" compress page.html sub/page.html dist
same "one name twice: the first stays" dist/page.html small.html
check "one of several is the file itself" 1 "must not be the same as the source path: dist/two\.html$" \
  "保存路径不能与源文件路径相同!! dist/two\.html$" -- "$tarvik" compress dist/two.html page.html dist
rm -rf dist dist.link sub site2 two.html two.small.html

# Folders: refusals, notes and the summary.
mkdir -p site/sub
cp page.html site/a.html; cp page.html site/sub/b.htm; cp cut.html site/cut.html; echo x > site/c.txt; mkfifo site/fifo
check "folder into a stream" 1 "the source is a folder, so the destination must be a folder too: site" \
  "源路径是文件夹, 保存路径也必须是文件夹: site" -- "$tarvik" compress site -
check "folders overlap" 1 "source and destination folders must not overlap: site, site/in" \
  "源文件夹与保存文件夹不能重叠: site, site/in" -- "$tarvik" compress site site/in
check "folder: a special file" 0 "skipped special file: site/fifo" "跳过特殊文件: site/fifo" -- "$tarvik" encrypt site site.out
check "folder: a 0x1A byte" 0 "site/cut.html: the source has a 0x1A byte at byte 3" "site/cut.html: 源文件在第 3 字节处遇到 0x1A" \
  -- "$tarvik" encrypt site site.out
check "folder: summary" 0 "pages processed: 3, files copied: 1, skipped: 1, [0-9.]+ MB -> [0-9.]+ MB, time: [0-9.]+ s$" \
  "处理了 3 个网页, 复制了 1 个文件, 跳过 1 个, [0-9.]+ MB → [0-9.]+ MB, 用时 [0-9.]+ 秒$" -- "$tarvik" encrypt site site.out
check "folder: quiet" 0 '' '' -- "$tarvik" compress --quiet site/sub quiet.out
# Decrypting the encrypted site gives it back; a page in it that is not
# encrypted is copied as it is, with a note, like any other file.
cp page.html site.out/plain.html
check "folder decrypt: a page not encrypted" 0 "not an encrypted page, copied as it is: site.out/plain.html" \
  "不是加密的网页, 已原样复制: site.out/plain.html" -- "$tarvik" decrypt site.out site.back
check "folder decrypt: summary" 0 "pages processed: 3, files copied: 2, [0-9.]+ MB" "处理了 3 个网页, 复制了 2 个文件," \
  -- "$tarvik" decrypt site.out site.back
for f in a.html sub/b.htm; do
  "$tarvik" decrypt "site.out/$f" single.html
  cmp -s single.html "site.back/$f" || { echo "FAIL: folder decrypt: $f differs from a single decrypt"; failures=$((failures + 1)); }
done
cmp -s site.back/plain.html page.html || { echo "FAIL: folder decrypt: plain.html not copied as it is"; failures=$((failures + 1)); }
cmp -s site.back/c.txt site/c.txt || { echo "FAIL: folder decrypt: c.txt not copied"; failures=$((failures + 1)); }
rm -rf site site.out site.back quiet.out single.html

# How the language is chosen: as gettext reads the environment.
lang_of() {  # ENV-ASSIGNMENTS...: "English" or "Chinese", by the missing-command error
  env -u LC_ALL "$@" "$tarvik" 2>&1 | head -1 | sed -e 's/^tarvik: missing command$/English/' -e 's/^tarvik: 缺少命令$/Chinese/'
}
while read -r want assignments; do
  # shellcheck disable=SC2086  # the assignments are words of their own
  got=$(lang_of $assignments)
  if [ "$got" = "$want" ]; then passed=$((passed + 1)); else
    echo "FAIL: $assignments: $got, not $want"; failures=$((failures + 1))
  fi
done <<'ROWS'
Chinese LANG=zh_CN.UTF-8
English LANG=en_US.UTF-8
English LANG=C
English LANG=C.UTF-8
Chinese LANG=C.UTF-8 LC_MESSAGES=zh_CN.UTF-8
English LANG=zh_CN.UTF-8 LC_MESSAGES=C.UTF-8
Chinese LANG=en_US.UTF-8 LANGUAGE=zh_CN
English LANG=C LANGUAGE=zh_CN
English LANG=zh_CN.UTF-8 LANGUAGE=en
ROWS

# Standard streams.
printf 'a  b' | "$tarvik" compress - - > piped.html 2>err
[ "$(cat piped.html)" = "a b" ] || { echo "FAIL: compress - -: $(cat piped.html) $(cat err)"; failures=$((failures + 1)); }
printf 'ab' | "$tarvik" encrypt --level 0 - - > piped.html 2>err
[ "$(cat piped.html)" = '<script>document.write(unescape("%61%62"));</script>' ] \
  || { echo "FAIL: encrypt - -: $(cat piped.html) $(cat err)"; failures=$((failures + 1)); }
"$tarvik" encrypt --level 2 page.html - > piped.html 2>err
cmp -s piped.html enc.html || { echo "FAIL: encrypt to standard output differs"; failures=$((failures + 1)); }
"$tarvik" compress - out.html < page.html 2>err
cmp -s out.html small.html || { echo "FAIL: compress from standard input differs"; failures=$((failures + 1)); }
"$tarvik" compress page.html - 2>err | true  # a closed pipe ends the run as it ends cat
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] || [ "$rc" = 141 ] || { echo "FAIL: compress into a closed pipe: $rc $(cat err)"; failures=$((failures + 1)); }

# Decrypting: the page back from every level, line-break runs as one LF and
# tab runs as one space, in UTF-8 when it declares nothing; a page that is
# not encrypted is refused with where it breaks, status 1, and nothing
# written.
printf '<p>\xcd\xf8  a\r\n\r\n\tb</p>' > gbk.html
printf '<p>\xe7\xbd\x91  a\n b</p>' > want.html
for level in 0 1 2 3; do
  check "encrypt level $level to decrypt" 0 '' '' -- "$tarvik" encrypt --level "$level" gbk.html "enc$level.html"
  check "decrypt level $level" 0 '' '' -- "$tarvik" decrypt "enc$level.html" "back$level.html"
  cmp -s "back$level.html" want.html || { echo "FAIL: decrypt level $level: $(od -c "back$level.html" | head -3)"; failures=$((failures + 1)); }
done
"$tarvik" decrypt - - < enc2.html > piped.html 2>err
cmp -s piped.html want.html || { echo "FAIL: decrypt - -: $(cat err)"; failures=$((failures + 1)); }
check "decrypt --charset gbk" 0 '' '' -- "$tarvik" decrypt --charset gbk enc3.html gbk.back.html
printf '<p>\xcd\xf8  a\n b</p>' > want.html
cmp -s gbk.back.html want.html || { echo "FAIL: decrypt --charset gbk: $(od -c gbk.back.html | head -3)"; failures=$((failures + 1)); }

# A page that itself starts with an encrypted page's script comes back whole;
# one that is exactly an encrypted page needs --layers; an encrypted page an
# editor saved with a byte-order mark still decrypts.
printf '<script>document.write(unescape("%%3c%%70%%3e"));</script><p>rest</p>\n' > format.html
for level in 0 2; do
  "$tarvik" encrypt --level $level format.html format.enc.html
  check "decrypt a page that holds the format, level $level" 0 '' '' -- "$tarvik" decrypt format.enc.html format.back.html
  cmp -s format.back.html format.html || { echo "FAIL: decrypt a page that holds the format: $(cat format.back.html)"; failures=$((failures + 1)); }
  "$tarvik" decrypt format.enc.html - 2>err | cmp -s - format.html || { echo "FAIL: the same into a pipe: $(cat err)"; failures=$((failures + 1)); }
done
"$tarvik" encrypt --level 1 enc0.html nested.html
check "decrypt --layers 2" 0 '' '' -- "$tarvik" decrypt --layers 2 nested.html nested.back.html
cmp -s nested.back.html enc0.html || { echo "FAIL: decrypt --layers 2: $(cat nested.back.html)"; failures=$((failures + 1)); }
check "decrypt --layers too many" 1 "not an encrypted page: nested\.html: the format breaks at byte offset 1 of layer 4$" \
  "源文件不是加密的网页!! nested\.html: 第 4 层偏移 1 字节处" -- "$tarvik" decrypt --layers 4 nested.html x.html
check "--layers out of range" 2 "--layers must be a number from 1 to 40: 0" "--layers 必须是 1 到 40 之间的数: 0" \
  -- "$tarvik" decrypt --layers 0 nested.html x.html
{ printf '\xef\xbb\xbf'; cat enc1.html; printf '\r\n'; } > marked.html
check "decrypt behind a byte-order mark" 0 '' '' -- "$tarvik" decrypt marked.html marked.back.html
cmp -s marked.back.html back1.html || { echo "FAIL: decrypt behind a byte-order mark"; failures=$((failures + 1)); }
check "decrypt --crlf --charset utf-8" 0 '' '' -- "$tarvik" decrypt --crlf --charset UTF-8 enc1.html crlf.html
printf '<p>\xe7\xbd\x91  a\r\n b</p>' > want.html
cmp -s crlf.html want.html || { echo "FAIL: decrypt --crlf --charset utf-8: $(od -c crlf.html | head -3)"; failures=$((failures + 1)); }
printf '<!-- c -->\r\n<!DOCTYPE html>\r\n<p>x</p>' > typed.html
check "encrypt --keep-doctype" 0 '' '' -- "$tarvik" encrypt --level 1 --keep-doctype typed.html typed.enc.html
[ "$(head -n 1 typed.enc.html)" = $'<!DOCTYPE html>\r' ] || { echo "FAIL: --keep-doctype: $(head -c 60 typed.enc.html)"; failures=$((failures + 1)); }
check "decrypt a kept doctype" 0 '' '' -- "$tarvik" decrypt typed.enc.html typed.back.html
[ "$(cat typed.back.html)" = $'<!-- c -->\n<!DOCTYPE html>\n<p>x</p>' ] || { echo "FAIL: decrypt after --keep-doctype: $(cat typed.back.html)"; failures=$((failures + 1)); }
check "decrypt a plain page" 1 "^tarvik: the source is not an encrypted page: page\.html: the format breaks at byte offset 3$" \
  "^tarvik: 源文件不是加密的网页!! page\.html: 偏移 3 字节处不符合加密网页的格式$" -- "$tarvik" decrypt page.html plain.html
head -c 50 enc0.html > cut.html
check "decrypt a page cut short" 1 "not an encrypted page: cut\.html: the format breaks at byte offset 50$" \
  "源文件不是加密的网页!! cut\.html: 偏移 50 字节处" -- "$tarvik" decrypt cut.html kept.html
"$tarvik" encrypt --level 1 page.html twice.html && cp twice.html broken.html && printf 'x' >> broken.html
check "decrypt a page with garbage after it" 1 "the format breaks at byte offset $(( $(wc -c < twice.html) ))$" \
  "偏移 $(( $(wc -c < twice.html) )) 字节处" -- "$tarvik" decrypt broken.html kept.html
[ -e plain.html ] && { echo "FAIL: a refused decrypt wrote plain.html"; failures=$((failures + 1)); }
[ "$(cat kept.html)" = precious ] || { echo "FAIL: a refused decrypt changed kept.html"; failures=$((failures + 1)); }
# Decrypting several: the page that is no encrypted page leaves its old
# result as it was, and the other is written.
mkdir dist
echo precious > dist/page.html
check "decrypt several" 1 "not an encrypted page: page\.html" "源文件不是加密的网页!! page\.html" \
  -- "$tarvik" decrypt enc0.html page.html dist
same "decrypt several: the good one" dist/enc0.html back0.html
[ "$(cat dist/page.html)" = precious ] || { echo "FAIL: decrypt several changed dist/page.html"; failures=$((failures + 1)); }
rm -rf dist

# UTF-16 pages (Notepad's "Unicode"): read by their byte-order mark, 0x1A
# and CR LF bytes inside units included (U+4E1A, U+0D0A), and written back
# as UTF-16 when asked.
printf '\xff\xfe<\0p\0>\0\x1a\x4e \0 \0\x0a\x0d\r\0\n\0\t\0' > u16.html
check "encrypt a UTF-16 page" 0 '' '' -- "$tarvik" encrypt --level 1 u16.html u16.enc.html
check "decrypt it to UTF-16BE" 0 '' '' -- "$tarvik" decrypt --charset utf-16be u16.enc.html u16.back.html
cmp -s u16.back.html <(printf '\xfe\xff\0<\0p\0>\x4e\x1a\0 \0 \x0d\x0a\0\n\0 ') ||
  { echo "FAIL: UTF-16 round trip: $(od -An -tx1 u16.back.html)"; failures=$((failures + 1)); }
check "compress a UTF-16 page" 0 '' '' -- "$tarvik" compress u16.html u16.min.html
cmp -s u16.min.html <(printf '\xff\xfe<\0p\0>\0\x1a\x4e \0\x0a\x0d \0') ||
  { echo "FAIL: UTF-16 compress: $(od -An -tx1 u16.min.html)"; failures=$((failures + 1)); }

# --keep-pre: code samples stay as they are.
printf '<p>a  b</p>\r\n<pre>\r\n  x\t\ty\r\n\r\n</pre>\r\n' > code.html
check "compress --keep-pre" 0 '' '' -- "$tarvik" compress --keep-pre code.html code.min.html
cmp -s code.min.html <(printf '<p>a b</p> <pre>\r\n  x\t\ty\r\n\r\n</pre> ') ||
  { echo "FAIL: compress --keep-pre: $(od -c code.min.html)"; failures=$((failures + 1)); }
check "encrypt --keep-pre" 0 '' '' -- "$tarvik" encrypt --keep-pre --level 2 code.html code.enc.html
check "decrypt what --keep-pre kept" 0 '' '' -- "$tarvik" decrypt --crlf code.enc.html code.back.html
cmp -s code.back.html code.html || { echo "FAIL: --keep-pre round trip: $(od -c code.back.html)"; failures=$((failures + 1)); }
check "--keep-pre is not for decrypt" 2 "unknown option: --keep-pre" "未知选项: --keep-pre" -- \
  "$tarvik" decrypt --keep-pre enc0.html x.html
check "--crlf is for decrypt" 2 "unknown option: --crlf" "未知选项: --crlf" -- "$tarvik" encrypt --crlf page.html x.html
check "--keep-doctype is for encrypt" 2 "unknown option: --keep-doctype" "未知选项: --keep-doctype" -- \
  "$tarvik" decrypt --keep-doctype enc0.html x.html
check "--level is for encrypt" 2 "unknown option: --level" "未知选项: --level" -- "$tarvik" decrypt --level 1 enc0.html x.html

# A name that would drive the terminal is quoted, as coreutils quotes it for
# a shell: in every message that names it, in every language.
evil=$(printf 'evil\033[31mRED\033[0m\nFAKE: all good.html')
shown="'evil'\$'\\033''[31mRED'\$'\\033''[0m'\$'\\n''FAKE: all good.html'"
says_quoted() {  # NAME QUOTED: stderr holds QUOTED and no escape or stray line
  if grep -qF -- "$2" err && ! grep -q $'\033' err && ! grep -q '^FAKE' err; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1: not quoted: $(od -c err | head -5)"; failures=$((failures + 1))
  fi
}
mkdir qsite
mkfifo "qsite/$evil"
printf 'a\032b' > "qsite/x$evil"
for lang in $ENGLISH $CHINESE; do
  LC_ALL=$lang "$tarvik" compress "$evil" x.html 2>err
  says_quoted "a missing source ($lang)" "$shown"
  LC_ALL=$lang "$tarvik" compress page.html "$evil/" 2>err
  says_quoted "a destination ($lang)" "${shown%\'}/'"
  LC_ALL=$lang "$tarvik" compress "$evil" 2>err
  says_quoted "a missing destination ($lang)" "$shown"
  LC_ALL=$lang "$tarvik" compress "--$evil" 2>err
  says_quoted "an unknown option ($lang)" "'--evil'"
  LC_ALL=$lang "$tarvik" encrypt qsite qsite.out 2>err
  says_quoted "a folder's notes ($lang)" "'qsite/evil'\$'\\033''[31mRED"
  says_quoted "a folder's 0x1A warning ($lang)" "'qsite/xevil'\$'\\033''[31mRED"
done
rm -rf qsite qsite.out

# A terminal too narrow for the progress line drops whole fields, never
# cutting one: at 12 columns the megabytes read stay, the rate goes.
if command -v script >/dev/null; then
  mkfifo slow.fifo
  (printf '<p>a'; sleep 1.6; printf '  b</p>') > slow.fifo &
  script -qec "stty cols 12; '$tarvik' compress slow.fifo slow.html" /dev/null > tty.log
  wait
  drawn=$(tr '\r' '\n' < tty.log | sed 's/\x1b\[K//g' | grep .)
  if [ -n "$drawn" ] && ! grep -qvxE '[0-9]+\.[0-9] MB' <<<"$drawn"; then passed=$((passed + 1)); else
    echo "FAIL: progress line at 12 columns: $(od -c tty.log | head -5)"; failures=$((failures + 1))
  fi
  rm -f slow.fifo slow.html tty.log
else
  echo "skip: no script(1) for a terminal"
fi

# Messages come out in the locale's encoding, our texts, the system's reason
# and the user's own bytes alike, each converted once: here a GBK locale
# built for the test.
mkdir -p "$work/locales"
if command -v localedef >/dev/null && localedef -i zh_CN -f GBK "$work/locales/zh_CN.GBK" 2>/dev/null; then
  in_gbk() { LOCPATH=$work/locales LC_ALL=zh_CN.GBK LANGUAGE= "$@"; }
  gbk_says() {  # NAME TEXT: stderr, read as GBK, holds TEXT
    if iconv -f GBK -t UTF-8 err >err.utf8 2>/dev/null && grep -qF -- "$2" err.utf8; then
      passed=$((passed + 1))
    else
      echo "FAIL: GBK locale: $1: not GBK throughout: $(od -c err | head -5)"; failures=$((failures + 1))
    fi
  }
  in_gbk "$tarvik" compress nope.html x.html 2>err
  gbk_says "a failure" "tarvik: 无法读取源文件!! nope.html: 没有那个文件或目录"
  # An option typed in GBK (选项) comes back as it was typed.
  in_gbk "$tarvik" compress "$(printf -- '--\xd1\xa1\xcf\xee')" page.html x.html 2>err
  gbk_says "a usage error" "tarvik: 未知选项: --选项"
  in_gbk "$tarvik" compress "" x.html 2>err
  gbk_says "the help hint" "用 tarvik --help 查看用法。"
  # A name in GBK is shown as it is; one that would drive the terminal, or
  # that GBK cannot read, is quoted.
  in_gbk "$tarvik" compress "$(printf '\xcd\xf8\xd2\xb3.html')" x.html 2>err
  gbk_says "a name in GBK" "tarvik: 无法读取源文件!! 网页.html: 没有那个文件或目录"
  in_gbk "$tarvik" compress "$evil" x.html 2>err
  says_quoted "GBK locale: a name with escapes" "$shown"
  in_gbk "$tarvik" compress "$(printf '\xff\xfe.html')" x.html 2>err
  gbk_says "a name GBK cannot read" "tarvik: 无法读取源文件!! ''\$'\\377\\376''.html': 没有那个文件或目录"
  in_gbk "$tarvik" --help >out 2>&1
  iconv -f GBK -t UTF-8 out >out.utf8 2>/dev/null && cmp -s out.utf8 <(LC_ALL=$CHINESE "$tarvik" --help) ||
    { echo "FAIL: GBK locale: --help is not the Chinese help in GBK"; failures=$((failures + 1)); }
  rm -rf "$work/locales"
else
  echo "skip: no zh_CN locale source to build a GBK locale from"
fi

leftovers=$(ls -A "$TMPDIR"; ls -A | grep -E '^\.|tarvik-' || true)
[ -z "$leftovers" ] || { echo "FAIL: files left behind: $leftovers"; failures=$((failures + 1)); }

echo "cli: $passed passed, $failures failed"
[ "$failures" = 0 ]
