#!/bin/sh
# scripts/demo builds with CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set,
# and with one job per core otherwise. A stand-in cmake records the build
# command and ends the demo there, so nothing is built or started.
#   check_demo_jobs.sh SOURCE_DIR
set -u
SRC=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wf-demo-jobs.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
cat >"$WORK/bin/cmake" <<'STUB'
#!/bin/sh
if [ "$1" = "--build" ]; then
  echo "$*" >"$WF_STUB_LOG"
  exit 1
fi
exit 0
STUB
chmod +x "$WORK/bin/cmake"
fail=0
# expect LEVEL JOBS: the demo's build command with CMAKE_BUILD_PARALLEL_LEVEL=LEVEL
# ("-" for unset) carries -jJOBS.
expect() {
  rm -f "$WORK/log"
  if [ "$1" = "-" ]; then
    env -u CMAKE_BUILD_PARALLEL_LEVEL PATH="$WORK/bin:$PATH" WF_STUB_LOG="$WORK/log" \
      WF_DEMO_SKIP_INSTALL=1 WF_DEMO_BUILD="$WORK/build" bash "$SRC/scripts/demo" >/dev/null 2>&1
  else
    env CMAKE_BUILD_PARALLEL_LEVEL="$1" PATH="$WORK/bin:$PATH" WF_STUB_LOG="$WORK/log" \
      WF_DEMO_SKIP_INSTALL=1 WF_DEMO_BUILD="$WORK/build" bash "$SRC/scripts/demo" >/dev/null 2>&1
  fi
  if ! grep -q -- " -j$2\$" "$WORK/log" 2>/dev/null; then
    echo "CMAKE_BUILD_PARALLEL_LEVEL=$1: the demo built with: $(cat "$WORK/log" 2>/dev/null)" >&2
    fail=1
  fi
}
expect 3 3
expect - "$(nproc)"
expect "" "$(nproc)"
exit $fail
