#!/bin/sh
# Runs a command inside a throw-away D-Bus session with a fresh, unlocked
# gnome-keyring, in throw-away XDG folders, and exits with the command's code.
set -eu
T=$(mktemp -d "${TMPDIR:-/tmp}/wf-keyring.XXXXXX")
trap 'rm -rf "$T"' EXIT
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache
export XDG_STATE_HOME=$T/state
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
dbus-run-session -- sh -eu -c '
  printf %s wf-test-pass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  KPID=$!; i=0
  until dbus-send --session --dest=org.freedesktop.DBus --print-reply / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i+1)); [ $i -lt 200 ] || { echo "with_keyring: the keyring did not come up" >&2; exit 1; }; sleep 0.05; done
  rc=0; "$@" || rc=$?; kill $KPID 2>/dev/null || true; wait $KPID 2>/dev/null || true; exit $rc' sh "$@"
