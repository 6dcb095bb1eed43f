#!/bin/sh
# The program refuses to start when the environment gives some of the
# service's origins and not the others, names the missing settings on
# standard error and exits with a failure, before any window is built: on
# the offscreen platform a program that went on would run until killed.
set -eu
APP=$1
OUT=$(mktemp "${TMPDIR:-/tmp}/wf-origins.XXXXXX")
trap 'rm -f "$OUT"' EXIT
fail=0

# refused PLATFORM EXPECTED-NAMES: runs the program on that Qt platform ("" for
# none given) with the origins exported here, and checks the refusal.
refused() {
  rc=0
  if [ -n "$1" ]; then
    QT_QPA_PLATFORM=$1 timeout 30 "$APP" 2>"$OUT" >/dev/null || rc=$?
  else
    env -u QT_QPA_PLATFORM timeout 30 "$APP" 2>"$OUT" >/dev/null || rc=$?
  fi
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
    echo "platform '$1': exit code $rc, expected a refusal" >&2
    fail=1
  elif ! grep -q "$2" "$OUT"; then
    echo "platform '$1': standard error does not name $2:" >&2
    cat "$OUT" >&2
    fail=1
  fi
}

unset WF_API_ORIGIN WF_CONTENT_ORIGIN WF_AUTH_ORIGIN WF_NOTIFY_ORIGIN DISPLAY WAYLAND_DISPLAY
export LANG=C.UTF-8 LANGUAGE=en
export WF_API_ORIGIN=https://127.0.0.1:9
refused "" "WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN, WF_NOTIFY_ORIGIN"
export WF_CONTENT_ORIGIN=https://127.0.0.1:9 WF_AUTH_ORIGIN=https://127.0.0.1:9
# An origin that is not https:// is ignored, so it is as good as missing.
export WF_NOTIFY_ORIGIN=http://127.0.0.1:9
refused offscreen "WF_NOTIFY_ORIGIN"
exit $fail
