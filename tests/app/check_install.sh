#!/bin/sh
# Installs the build into a scratch prefix and checks that the program, its
# resources, the desktop entry, the icons, the AppStream metainfo, the manual
# page and the package documents land where a desktop (and Debian) finds
# them, and that the metainfo and the manual page pass their checkers.
#   check_install.sh BUILD PREFIX VERSION
set -eu
BUILD=$1
PREFIX=$2
VERSION=$3
ID=org.wrenfold.Wrenfold
rm -rf "$PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
fail=0
for f in bin/wrenfold share/wrenfold/cacert.pem share/wrenfold/Privacy.txt \
         share/wrenfold/Licenses.txt share/applications/$ID.desktop \
         share/metainfo/$ID.metainfo.xml share/man/man1/wrenfold.1.gz \
         share/doc/wrenfold/copyright share/doc/wrenfold/changelog.gz \
         share/icons/hicolor/scalable/apps/wrenfold.svg share/icons/hicolor/128x128/apps/wrenfold.png; do
  if [ ! -s "$PREFIX/$f" ]; then echo "missing: $f" >&2; fail=1; fi
done
[ -x "$PREFIX/bin/wrenfold" ] || { echo "not executable: bin/wrenfold" >&2; fail=1; }
# The bundle is the system's, copied at build time.
if [ -r /etc/ssl/certs/ca-certificates.crt ] &&
   ! cmp -s /etc/ssl/certs/ca-certificates.crt "$PREFIX/share/wrenfold/cacert.pem"; then
  echo "cacert.pem differs from the system bundle" >&2; fail=1
fi
DESKTOP=$PREFIX/share/applications/$ID.desktop
grep -q '^Exec=wrenfold$' "$DESKTOP" || { echo "bad Exec line" >&2; fail=1; }
grep -q '^Icon=wrenfold$' "$DESKTOP" || { echo "bad Icon line" >&2; fail=1; }
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$DESKTOP" || fail=1
fi

# The metainfo names the desktop entry by its file name, and its newest
# release is the version being built.
METAINFO=$PREFIX/share/metainfo/$ID.metainfo.xml
grep -q "<id>$ID</id>" "$METAINFO" || { echo "metainfo: the id is not $ID" >&2; fail=1; }
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$METAINFO" ||
  { echo "metainfo: no launchable $ID.desktop" >&2; fail=1; }
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$METAINFO" | head -1)
[ "$newest" = "$VERSION" ] || { echo "metainfo: newest release $newest, not $VERSION" >&2; fail=1; }
if command -v appstreamcli >/dev/null 2>&1; then
  # Never without --no-net: it would fetch every address the file names.
  appstreamcli validate --no-net "$METAINFO" >/dev/null ||
    { appstreamcli validate --no-net "$METAINFO" >&2; fail=1; }
fi

# The manual page: compressed, of this version, and free of formatter
# warnings (the check lintian makes).
gzip -t "$PREFIX/share/man/man1/wrenfold.1.gz" || fail=1
gzip -dc "$PREFIX/share/man/man1/wrenfold.1.gz" | grep -q "\"Wrenfold $VERSION\"" ||
  { echo "manual page: not of version $VERSION" >&2; fail=1; }
if command -v man >/dev/null 2>&1; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$PREFIX/share/man/man1/wrenfold.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "manual page: $warnings" >&2; fail=1; }
fi

# The copyright file says that the program's licence is not stated, and
# names every component of the licence texts the Help menu shows.
COPYRIGHT=$PREFIX/share/doc/wrenfold/copyright
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" "$COPYRIGHT" ||
  { echo "copyright: not in the copyright format" >&2; fail=1; }
grep -q "licence of Wrenfold's own code is not yet stated" "$COPYRIGHT" ||
  { echo "copyright: does not say that the program's licence is not stated" >&2; fail=1; }
for component in "Qt 6" libcurl "OpenSSL 3" cJSON qrcodegen utf8proc libsecret GLib libxcb \
                 libdbus "Mozilla Public License, version 2.0"; do
  grep -q "^ .*$component" "$COPYRIGHT" || { echo "copyright: $component missing" >&2; fail=1; }
done
gzip -dc "$PREFIX/share/doc/wrenfold/changelog.gz" | head -1 | grep -q "^wrenfold ($VERSION) " ||
  { echo "changelog: the newest entry is not $VERSION" >&2; fail=1; }
rm -rf "$PREFIX"
exit $fail
