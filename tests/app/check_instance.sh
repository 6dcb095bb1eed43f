#!/bin/sh
# One program per user, with the built program: a second start while one
# runs brings that one forward and ends with 0; one that cannot ask it (no
# session bus) says why and fails; a lock left by a killed program is taken
# over. Runs on the keyring wrapper's private session bus, offscreen, with
# its own state, configuration and home folders; the origins point at a
# closed loopback port and no sign-in is started, so nothing leaves the
# computer.
set -eu
APP=$1
DIR=$(mktemp -d "${TMPDIR:-/tmp}/wf-instance.XXXXXX")
FIRST=
cleanup() {
  if [ -n "$FIRST" ]; then kill -9 "$FIRST" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT
export HOME="$DIR/home" XDG_STATE_HOME="$DIR/state" XDG_CONFIG_HOME="$DIR/config"
export XDG_CACHE_HOME="$DIR/cache" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LANGUAGE=en
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
LOCK="$XDG_STATE_HOME/Wrenfold/instance.lock"
fail=0

# Starts the program in the background and waits until it owns its name on
# the bus (it takes the lock first).
start_first() {
  "$APP" >"$DIR/first.out" 2>&1 &
  FIRST=$!
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.wrenfold.Wrenfold 2>/dev/null |
      grep -q "boolean true"; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 "$FIRST" 2>/dev/null; then
      echo "the first start never offered itself on the bus:" >&2
      cat "$DIR/first.out" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -f "$LOCK" ] || { echo "no lock file at $LOCK" >&2; exit 1; }
}

start_first
# A second start asks the first to come forward and ends at once.
rc=0
XDG_ACTIVATION_TOKEN=token-1 timeout 60 "$APP" >"$DIR/second.out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "second start: exit code $rc, expected 0" >&2
  cat "$DIR/second.out" >&2
  fail=1
fi
kill -0 "$FIRST" 2>/dev/null || { echo "the first start ended" >&2; fail=1; }

# Without a bus to ask it through, the second start says why and fails.
rc=0
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wf-no-bus timeout 60 "$APP" \
  >/dev/null 2>"$DIR/nobus.err" || rc=$?
if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
  echo "second start without a bus: exit code $rc, expected a refusal" >&2
  fail=1
elif ! grep -q "already running" "$DIR/nobus.err"; then
  echo "second start without a bus does not say why:" >&2
  cat "$DIR/nobus.err" >&2
  fail=1
fi

# A program killed outright leaves its lock; the next start takes it over
# and runs.
kill -9 "$FIRST"
wait "$FIRST" 2>/dev/null || true
FIRST=
[ -f "$LOCK" ] || { echo "the killed program's lock is gone already" >&2; fail=1; }
start_first
kill -TERM "$FIRST"
rc=0
wait "$FIRST" || rc=$?
FIRST=
[ "$rc" -eq 0 ] || { echo "the program ended with $rc on SIGTERM" >&2; fail=1; }
exit $fail
