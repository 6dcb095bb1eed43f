#!/bin/sh
# The program carries none of the client's or the hand-off server's test
# seams: the setters and recorders live in libraries that only tests and
# benchmarks link. The client's own functions must be there, so that a
# stripped or empty binary cannot pass.
set -eu
APP=$1
command -v nm >/dev/null 2>&1 || { echo "nm is missing (binutils)" >&2; exit 1; }
SYMBOLS=$(nm -C "$APP")
printf '%s\n' "$SYMBOLS" | grep -q ' dbx_new(' || { echo "no client symbols in $APP" >&2; exit 1; }
fail=0
for name in dbx_test_set_origins dbx_test_set_free_space dbx_test_set_file_ops \
            dbx_set_sleep_fn dbx_set_notice_fn DbxSleepRecorder DbxNoticeRecorder \
            code_server_test_set_timing; do
  if printf '%s\n' "$SYMBOLS" | grep -q "$name"; then
    echo "test seam in the program: $name" >&2
    fail=1
  fi
done
exit $fail
