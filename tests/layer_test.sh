#!/bin/sh
# The include rule of the sources: a directory includes only its own headers
# and those of lower layers. Layers, lowest first:
#   base < store, xmltree, paramclient, output < readers, findings, writers < driver
# so readers, findings and writers never include each other, nor the four below them
# one another. A directory that is in no layer is an error too.
# Usage: layer_test.sh SRC_DIR
set -eu
src=$1
layer() {
    case $1 in
    base) echo 0 ;;
    store | xmltree | paramclient | output) echo 1 ;;
    readers | findings | writers) echo 2 ;;
    driver) echo 3 ;;
    *) echo "" ;;
    esac
}
fail=0
files=$(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)
[ -n "$files" ] || { echo "no sources in $src"; exit 1; }
for file in $files; do
    dir=${file%%/*}
    own=$(layer "$dir")
    [ -n "$own" ] || { echo "$file: $dir is in no layer"; fail=1; continue; }
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*".*/\1/p' "$src/$file"); do
        [ "$inc" = "$dir" ] && continue
        other=$(layer "$inc")
        if [ -z "$other" ] || [ "$other" -ge "$own" ]; then
            echo "$file includes $inc/: $dir may include only lower layers"
            fail=1
        fi
    done
done
[ $fail = 0 ] && echo "includes follow the layers"
exit $fail
