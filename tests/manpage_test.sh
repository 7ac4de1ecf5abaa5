#!/bin/sh
# The man page: formats without warnings, has the sections a user looks
# for, and names every option of the usage line and every fixed file that
# the program's sources read or write.
# Usage: manpage_test.sh SOURCE_DIR
set -eu
src=$1
page=$src/doc/planforge.1
fail=0

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 || echo "groff failed")
[ -z "$warnings" ] || { echo "groff: $warnings"; fail=1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "\.SH $section" "$page" || { echo "no section $section"; fail=1; }
done

usage=$(grep -ho 'Usage: planforge [^"]*' "$src"/src/driver/*.cpp)
[ -n "$usage" ] || { echo "no usage line in the driver"; fail=1; }
for option in $(echo "$usage" | grep -o '\[-[a-z]' | cut -c3); do
    grep -qE "^\.BI? \\\\-$option( |\$)" "$page" || { echo "option -$option not described"; fail=1; }
done

for path in $(grep -rhoE '"(/etc/conf\.d/[^"]*\.xml|/tmp/(pre_[a-z]+|trigger_event|paramd)|/usr/sbin/paramd)"' \
        "$src/src" | tr -d '"' | sort -u); do
    grep -qF "$path" "$page" || { echo "file $path not named"; fail=1; }
done

[ $fail = 0 ] && echo "man page complete"
exit $fail
