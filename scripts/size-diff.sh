#!/bin/sh
# The size difference of the device program between a commit and the work
# tree: per symbol (as the kernel's bloat-o-meter prints it), per section
# and per load segment, with the installed stripped file.
#   scripts/size-diff.sh REF [BUILD_DIR]
# BUILD_DIR (default build-arm when configured, else build) is built for the
# work tree; REF is configured alike (toolchain file, build type, libquill)
# and built in a temporary folder. Called by size-report.sh --diff.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 REF [BUILD_DIR]" >&2; exit 2; }
ref=$1
top=$(git rev-parse --show-toplevel)
build=${2:-}
if [ -z "$build" ]; then
    build=$top/build
    [ -f "$top/build-arm/CMakeCache.txt" ] && build=$top/build-arm
fi
[ -f "$build/CMakeCache.txt" ] || { echo "$0: $build is not a configured build folder" >&2; exit 2; }
commit=$(git -C "$top" rev-parse --verify "$ref^{commit}")
cmake=${CMAKE:-cmake}

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
toolchain=$(cached CMAKE_TOOLCHAIN_FILE)
buildtype=$(cached CMAKE_BUILD_TYPE)
quill=$(cached PLANFORGE_QUILL)
srcdir=$(cached CMAKE_HOME_DIRECTORY)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/src"
git -C "$top" archive "$commit" | tar -x -C "$tmp/src"
set --
# A toolchain file of the source tree is taken from REF's tree.
case $toolchain in
"") ;;
"$srcdir"/*) set -- "$@" "-DCMAKE_TOOLCHAIN_FILE=$tmp/src/${toolchain#"$srcdir"/}" ;;
*) set -- "$@" "-DCMAKE_TOOLCHAIN_FILE=$toolchain" ;;
esac
[ -n "$buildtype" ] && set -- "$@" "-DCMAKE_BUILD_TYPE=$buildtype"
[ -n "$quill" ] && set -- "$@" "-DPLANFORGE_QUILL=$quill"
"$cmake" -S "$tmp/src" -B "$tmp/build" -G Ninja -DPLANFORGE_TESTS=OFF "$@" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log" >&2; exit 1; }
"$cmake" --build "$tmp/build" --target planforge >>"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
"$cmake" --build "$build" --target planforge >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
old=$tmp/build/planforge
new=$build/planforge

prefix=
[ "$(readelf -h "$new" | sed -n 's/^ *Machine: *//p')" = ARM ] && prefix=arm-linux-gnueabihf-

# Symbols: "class name size"; LTO and clone suffixes are dropped so that a
# function keeps its name from one build to the next, and names that stand
# more than once (file-local statics) are summed.
symbols() {
    "${prefix}nm" --size-sort -S -t d -C "$1" | awk '
    NF >= 4 {
        t = $3
        if (t ~ /[tTwW]/) c = "Function"
        else if (t ~ /[rR]/) c = "RO Data"
        else if (t ~ /[dDbBvV]/) c = "Data"
        else next
        name = $4
        for (i = 5; i <= NF; i++) name = name " " $i
        gsub(/ \[clone [^]]*\]/, "", name)
        gsub(/\.(lto_priv|constprop|isra|part|cold)\.[0-9]+/, "", name)
        size[c SUBSEP name] += $2 + 0
    }
    END { for (k in size) { split(k, a, SUBSEP); printf "%s\t%s\t%d\n", a[1], a[2], size[k] } }'
}
symbols "$old" | sort >"$tmp/old.sym"
symbols "$new" | sort >"$tmp/new.sym"

echo "device program: $commit (${ref}) -> work tree, $(basename "$build")"
awk -F '\t' '
FNR == NR { old[$1 FS $2] = $3; keys[$1 FS $2] = 1; next }
          { new[$1 FS $2] = $3; keys[$1 FS $2] = 1 }
END {
    n = split("Function|Data|RO Data", classes, "|")
    for (k in keys) {
        split(k, a, FS)
        o = (k in old) ? old[k] : 0; w = (k in new) ? new[k] : 0
        if (!(k in old)) add++; else if (!(k in new)) rem++
        else if (w > o) grow++; else if (w < o) shrink++
        if (w > o) up += w - o; else down += w - o
        before += o; after += w
        if (w != o) { rows[a[1]] = rows[a[1]] sprintf("%s\t%s\t%s\t%d\n", a[2], (k in old) ? o : "-", (k in new) ? w : "-", w - o) }
    }
    printf "add/remove: %d/%d grow/shrink: %d/%d up/down: %d/%d (%d)\n", add, rem, grow, shrink, up, down, up + down
    for (i = 1; i <= n; i++) {
        c = classes[i]
        if (!(c in rows)) continue
        printf "%-48s %7s %7s %7s\n", c, "old", "new", "delta"
        m = split(rows[c], lines, "\n")
        # Largest change first, as bloat-o-meter orders them.
        cmd = "sort -t \"\t\" -k4,4nr | awk -F \"\t\" '\''{ printf \"%-48s %7s %7s %+7d\\n\", substr($1, 1, 48), $2, $3, $4 }'\''"
        for (j = 1; j <= m; j++) if (lines[j] != "") print lines[j] | cmd
        close(cmd)
    }
    printf "Total: Before=%d, After=%d, chg %+.2f%%\n", before, after, before ? (after - before) * 100 / before : 0
}' "$tmp/old.sym" "$tmp/new.sym"

# Sections and segments: what the loader maps and what the file holds.
# mawk has no strtonum.
hexawk='function hex(s,  i, v) { v = 0; sub(/^0x/, "", s); s = tolower(s)
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'
sections() {
    readelf -SW "$1" | sed 's/^ *\[ */[/' | awk "$hexawk"' $2 ~ /^\./ { print $2, hex($6) }'
}
segments() {
    readelf -lW "$1" | awk "$hexawk"'
    $1 == "LOAD" && !seen { seen = 1; print "text segment", hex($6) }
    $1 == "GNU_RELRO" { print "RELRO", hex($6) }'
    readelf -rW "$1" | awk '/^Relocation section/ { s = $3; gsub(/\047/, "", s) } /^ *[0-9a-f]+ +[0-9a-f]+ / { n[s]++ } END { for (s in n) print "relocations " s, n[s] }'
    echo "installed stripped" "$(stat -c %s "$1")"
}
# Measured as a device image takes them: installed and stripped, so without
# the build folder's run path, which differs between the two folders.
install_program() {
    DESTDIR=$tmp/$2 "$cmake" --install "$1" --prefix /usr --component program --strip >/dev/null
    echo "$tmp/$2/usr/bin/planforge"
}
oldinst=$(install_program "$tmp/build" oldroot)
newinst=$(install_program "$build" newroot)
{ sections "$oldinst"; segments "$oldinst"; } >"$tmp/old.sec"
{ sections "$newinst"; segments "$newinst"; } >"$tmp/new.sec"
printf '%-48s %7s %7s %7s\n' "Section, segment" old new delta
awk '
function last(s) { return substr(s, length(s) - index(s, " ") + 1) }
FNR == NR { v = $NF; $NF = ""; sub(/ $/, ""); old[$0] = v; if (!($0 in seen)) { seen[$0] = 1; order[++n] = $0 }; next }
          { v = $NF; $NF = ""; sub(/ $/, ""); new[$0] = v; if (!($0 in seen)) { seen[$0] = 1; order[++n] = $0 } }
END {
    for (i = 1; i <= n; i++) {
        k = order[i]; o = (k in old) ? old[k] : 0; w = (k in new) ? new[k] : 0
        if (k ~ /^\.(comment|symtab|strtab|shstrtab|ARM\.attributes)$/) continue
        # Sections that did not change are left out; the totals are always shown.
        if (w == o && k !~ /^(text segment|RELRO|installed)/) continue
        printf "%-48s %7d %7d %+7d\n", k, o, w, w - o
    }
    t = "text segment"; r = "RELRO"
    printf "%-48s %7d %7d %+7d\n", "text segment + RELRO", old[t] + old[r], new[t] + new[r], new[t] + new[r] - old[t] - old[r]
}' "$tmp/old.sec" "$tmp/new.sec"
