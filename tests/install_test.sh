#!/bin/sh
# The install tree: the program and its man page, the library component,
# and nothing of the development stand-ins.
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
fail=0
for f in usr/bin/planforge usr/share/man/man1/planforge.1 usr/include/quill.h; do
    [ -f "$dest/$f" ] || { echo "missing $f"; fail=1; }
done
ls "$dest"/usr/lib*/libquill.so.1 >/dev/null 2>&1 || ls "$dest"/usr/lib/*/libquill.so.1 >/dev/null 2>&1 ||
    { echo "missing libquill.so.1"; fail=1; }
if find "$dest" -name 'paramd*' -o -name 'planforge-sandbox' | grep -q .; then
    echo "development programs installed"; fail=1
fi
# Installed programs do not point into the build tree.
if readelf -d "$dest/usr/bin/planforge" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    echo "build run path installed"; fail=1
fi
# The program alone, without the library component.
rm -rf "$dest/usr"
DESTDIR="$dest" cmake --install "$build" --prefix /usr --component program >/dev/null
[ -f "$dest/usr/bin/planforge" ] && [ ! -e "$dest/usr/include/quill.h" ] || { echo "program component wrong"; fail=1; }
[ $fail = 0 ] && echo "install tree complete"
exit $fail
