#!/bin/sh
# The tests of the last ctest run in BUILD_DIR that skipped, each with the
# reason it printed: a GoogleTest skip's message, or the text after "SKIP: "
# of a script test. Prints nothing when none skipped.
#   scripts/test-skips.sh BUILD_DIR
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); why = ""; grab = 0; next }
grab && /^\[  SKIPPED \]/ { grab = 0; next }
grab { why = why (why == "" ? "" : " ") $0; next }
/: Skipped$/ { grab = 1; next }
/^SKIP: / && why == "" { why = substr($0, 7); next }
/^Skip regular expression found in output/ { n++; line[n] = "  " name ": " (why == "" ? "(no reason printed)" : why) }
END {
    if (n == 0)
        exit 0
    printf "%d test%s skipped:\n", n, n == 1 ? "" : "s"
    for (i = 1; i <= n; i++)
        print line[i]
}' "$log"
