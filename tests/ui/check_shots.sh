#!/bin/sh
# wf-sheet-shots makes every picture it promises, at the window's size, from a
# small stand-in of the sample account (the folder of photos its transfers
# shot downloads from, and a few others).
#   check_shots.sh TOOL
set -eu
TOOL=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wf-shots.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
A=$WORK/account
mkdir -p "$A/Documents" "$A/Music" "$A/Photos/Holiday"
echo "notes" >"$A/Documents/notes.txt"
i=1
while [ $i -le 14 ]; do
  head -c $((20000 + i * 517)) /dev/zero >"$A/Photos/Holiday/IMG_$(printf %04d $i).jpg"
  i=$((i + 1))
done
"$TOOL" --account "$A" "$WORK/out" >"$WORK/log" 2>&1 || { cat "$WORK/log" >&2; exit 1; }
fail=0
for shot in sheet-phone-step1 sheet-phone-step2 sheet-typing window-account window-transfers \
            window-icons; do
  kind=$(file -b "$WORK/out/$shot.png" 2>&1)
  case $kind in
    "PNG image data"*) ;;
    *) echo "$shot.png: $kind" >&2; fail=1 ;;
  esac
done
for shot in window-account window-transfers window-icons; do
  file -b "$WORK/out/$shot.png" | grep -q "1024 x 680" ||
    { echo "$shot.png is not 1024 x 680: $(file -b "$WORK/out/$shot.png")" >&2; fail=1; }
done
exit $fail
