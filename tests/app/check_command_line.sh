#!/bin/sh
# The program's command line in an empty environment: no DISPLAY, no
# WAYLAND_DISPLAY, no QT_QPA_PLATFORM, so a QApplication made before the
# answer would abort instead. --version and --help answer on standard output
# and exit 0, in the user's language; a wrong argument gets a short error on
# standard error and exit status 2. --help and the manual page name every
# WF_* setting that the program's sources read.
#   check_command_line.sh PROGRAM VERSION SOURCE_DIR
set -u
APP=$1
VERSION=$2
SRC=$3
OUT=$(mktemp -d "${TMPDIR:-/tmp}/wf-cli.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
fail=0
bad() { echo "$*" >&2; fail=1; }

# run NAME [VAR=VALUE...] -- ARGS...: the program in an empty environment;
# leaves $OUT/NAME.out, $OUT/NAME.err and the status in $rc.
run() {
  name=$1
  shift
  vars=""
  while [ "$1" != "--" ]; do vars="$vars $1"; shift; done
  shift
  # shellcheck disable=SC2086
  env -i $vars "$APP" "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"
  rc=$?
}

run version -- --version
[ $rc -eq 0 ] || bad "--version: exit status $rc"
[ "$(cat "$OUT/version.out")" = "Wrenfold $VERSION" ] || bad "--version printed: $(cat "$OUT/version.out")"
[ ! -s "$OUT/version.err" ] || bad "--version wrote to standard error: $(cat "$OUT/version.err")"

for opt in --help -h; do
  run help -- "$opt"
  [ $rc -eq 0 ] || bad "$opt: exit status $rc: $(cat "$OUT/help.err")"
  [ ! -s "$OUT/help.err" ] || bad "$opt wrote to standard error: $(cat "$OUT/help.err")"
  grep -q "^Usage: wrenfold " "$OUT/help.out" || bad "$opt: no usage line"
  for word in -h, --help --version -platform; do
    grep -q -- "$word" "$OUT/help.out" || bad "$opt does not name $word"
  done
done

# Every setting of the environment that the program reads (its sources but
# the help text itself) is explained by --help and by the manual page.
names=$(find "$SRC/client" "$SRC/codeserver" "$SRC/model" "$SRC/worker" "$SRC/ui" "$SRC/app" \
          -name '*.c*' ! -name 'WFCommandLine.cpp' -exec grep -ohE '"WF_[A-Z0-9_]+"' {} + |
        tr -d '"' | sort -u)
[ -n "$names" ] || bad "no WF_* settings found in the sources"
for name in $names; do
  grep -q "$name" "$OUT/help.out" || bad "--help does not explain $name"
  grep -q "$name" "$SRC/resources/wrenfold.1" || bad "the manual page does not explain $name"
done

# The user's language, as in the window.
run help_ja LANG=ja_JP.UTF-8 -- --help
[ $rc -eq 0 ] || bad "--help in Japanese: exit status $rc"
grep -q "^使い方: wrenfold " "$OUT/help_ja.out" || bad "--help is not in Japanese for LANG=ja_JP.UTF-8"

# A wrong command line: two lines on standard error, nothing on standard
# output, status 2, and Qt's own options are no error.
for args in "--bogus" "-x" "extra" "--help=yes" "-- --help" "-platform offscreen --nosuchthing"; do
  # shellcheck disable=SC2086
  run wrong -- $args
  [ $rc -eq 2 ] || bad "'$args': exit status $rc, not 2"
  [ ! -s "$OUT/wrong.out" ] || bad "'$args' wrote to standard output"
  [ "$(wc -l <"$OUT/wrong.err")" -eq 2 ] || bad "'$args': not a two-line error: $(cat "$OUT/wrong.err")"
  grep -q "wrenfold --help" "$OUT/wrong.err" || bad "'$args': the error does not point at --help"
done
run wrong -- --bogus
grep -q "“--bogus”" "$OUT/wrong.err" || bad "the error does not name the option: $(cat "$OUT/wrong.err")"
run qt -- -platform offscreen -style=Fusion --version
[ $rc -eq 0 ] && [ "$(cat "$OUT/qt.out")" = "Wrenfold $VERSION" ] ||
  bad "Qt's options before --version: status $rc, $(cat "$OUT/qt.out" "$OUT/qt.err")"
exit $fail
