#!/bin/sh
# Installs the build into a scratch prefix and checks that the program, its
# resources, the desktop entry and the icon land where a desktop finds them.
set -eu
BUILD=$1
PREFIX=$2
rm -rf "$PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
fail=0
for f in bin/wrenfold share/wrenfold/cacert.pem share/wrenfold/Privacy.txt \
         share/wrenfold/Licenses.txt share/applications/wrenfold.desktop \
         share/icons/hicolor/scalable/apps/wrenfold.svg share/icons/hicolor/128x128/apps/wrenfold.png; do
  if [ ! -s "$PREFIX/$f" ]; then echo "missing: $f" >&2; fail=1; fi
done
[ -x "$PREFIX/bin/wrenfold" ] || { echo "not executable: bin/wrenfold" >&2; fail=1; }
# The bundle is the system's, copied at build time.
if [ -r /etc/ssl/certs/ca-certificates.crt ] &&
   ! cmp -s /etc/ssl/certs/ca-certificates.crt "$PREFIX/share/wrenfold/cacert.pem"; then
  echo "cacert.pem differs from the system bundle" >&2; fail=1
fi
grep -q '^Exec=wrenfold$' "$PREFIX/share/applications/wrenfold.desktop" || { echo "bad Exec line" >&2; fail=1; }
grep -q '^Icon=wrenfold$' "$PREFIX/share/applications/wrenfold.desktop" || { echo "bad Icon line" >&2; fail=1; }
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$PREFIX/share/applications/wrenfold.desktop" || fail=1
fi
rm -rf "$PREFIX"
exit $fail
