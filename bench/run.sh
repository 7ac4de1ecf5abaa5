#!/bin/sh
# make bench: measures a build's planforge-sandbox against floors that do
# only the unavoidable part of its work, on the examples/ device and on
# generated trees of N = 100, 1,000 and 10,000, in a working directory on
# tmpfs; the runs that write are measured on the disk of the build
# directory too. It measures whatever program the build directory holds.
#
# Jobs: every job that writes files, and the boot run (-e -r -s -d), from
# empty output folders, against the parse floor (bench_floor: libexpat
# reading the same files in 8192-byte blocks, nothing else).
#   instructions  user-space instructions, valgrind --tool=callgrind ("Collected")
#   syscalls      strace -c -f total, divided by the files written; the most
#                 system calls spent on any one output file under 8 KiB; and
#                 the calls that reach the configuration daemon (semaphore,
#                 segment, socket) in the whole run
#   time, memory  median wall time of BENCH_RUNS runs and the peak resident set;
#                 the runs go round all trees and jobs in turn, so that a change
#                 in the machine's load falls on every N alike
# Writes: the boot run that writes every file anew against the parse floor
# plus the write floor, and the re-run on the same configuration that
# changes nothing against the parse floor plus one read of every old file
# (bench_write_floor), in alternating rounds; instructions of both against
# the parse floor.
# Usage: bench/run.sh [BUILD_DIR]; BENCH_SIZES, BENCH_RUNS, BENCH_WRITE_SIZES,
# BENCH_WRITE_RUNS, BENCH_LONG_RUNS and BENCH_WRITE_ARGS override the
# defaults; BENCH_WRITES_ONLY=1 measures the writes alone.
set -eu
src=$(pwd)
build=$src/${1:-build}
sizes=${BENCH_SIZES:-"100 1000 10000"}
runs=${BENCH_RUNS:-11}
bin=$build/planforge-sandbox
for tool in valgrind strace; do
    command -v $tool >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# The configuration daemon stand-in serves the recording job, as on the
# device: one per tree, each with its own key file and socket.
paramd_pids=""
start_paramd() { # directory
    [ -x "$build/paramd" ] && [ -f "$src/examples/paramd-tree.xml" ] || return 0
    "$build/paramd" -C "$1" "$src/examples/paramd-tree.xml" >/dev/null &
    paramd_pids="$paramd_pids $!"
    i=0
    while [ ! -S "$1/tmp/paramd" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
}
stop_paramd() {
    for pid in $paramd_pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    paramd_pids=""
}

# The device writes to a tmpfs /tmp; the working directory is one too.
work=""
for d in /dev/shm "${TMPDIR:-/tmp}" /tmp /run; do
    if [ -d "$d" ] && [ -w "$d" ] && [ "$(stat -f -c %T "$d")" = tmpfs ]; then
        work=$(mktemp -d "$d/planforge-bench.XXXXXX")
        break
    fi
done
mounted=""
if [ -z "$work" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "bench: no tmpfs to work in (run as root to mount one)" >&2; exit 1; }
    work=$(mktemp -d /tmp/planforge-bench.XXXXXX)
    mount -t tmpfs -o size=8g tmpfs "$work"
    mounted=$work
fi
disk=""
cleanup() {
    stop_paramd
    cd /
    if [ -n "$disk" ]; then rm -rf "$disk"; fi
    if [ -n "$mounted" ]; then umount "$mounted"; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

results=$work/results
timings=$work/timings
times=$work/times
: > "$results"
: > "$timings"
: > "$times"
reset='find tmp etc/conf.d/event/task -type f -delete 2>/dev/null; mkdir -p tmp etc/conf.d/event/task'

# job name | program arguments | the files the job reads | records per N.
# The boot row is the one run of the jobs without -p and -o that exist.
jobs='event|-e|etc/conf.d/event/event.xml etc/conf.d/event/media.xml|event
recording|-r|etc/conf.d/event/recording.xml|recording
server|-s|etc/conf.d/event/server.xml|server
profile|-p profile.xml -o profile_task.xml|profile.xml|profile
daynight|-d|etc/conf.d/config_duskset.xml|-'

# The outputs of the last run: "size path" per file.
outputs() {
    find tmp etc/conf.d/event/task -type f -exec stat -c '%s %n' {} + 2>/dev/null || true
}

collected() {
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$1" | tail -n 1
}

# System calls per output file: each call that names the file (or its
# temporary file) by path, or works on a descriptor opened on it.
per_file_calls() { # trace, outputs
    awk -v outs="$2" -v temp='\\.[A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-][A-Za-z0-9_-]\\.tmp$' '
    BEGIN { while ((getline l < outs) > 0) { split(l, a, " "); out[a[2]] = 1 } }
    function key(p) { sub(/^"/, "", p); sub(/".*/, "", p); sub(/^\.\//, "", p)
        sub(/\.[0-9]+-[0-9]+\.tmp$/, "", p); sub(temp, "", p); return p }
    {
        sub(/^\[pid +[0-9]+\] /, ""); sub(/^[0-9]+ +/, "")
        name = $0; sub(/\(.*/, "", name); args = substr($0, length(name) + 2)
        ret = $0; if (!sub(/.*\) += /, "", ret)) next; sub(/ .*/, "", ret)
        k = ""
        if (name ~ /^(open|openat|creat)$/) {
            p = args; sub(/^[^"]*/, "", p); k = key(p)
            if ((k in out) && ret + 0 >= 0) fd[ret] = k
        } else if (name ~ /^(rename|renameat|renameat2|link|symlink)$/) {
            p = args; sub(/^[^"]*"[^"]*"[^"]*/, "", p); k = key(p)
        } else if (args ~ /^(AT_FDCWD, )?"/) {
            p = args; sub(/^[^"]*/, "", p); k = key(p)
        } else {
            f = args; sub(/[,)].*/, "", f)
            if (f in fd) { k = fd[f]; if (name == "close") delete fd[f] }
        }
        if (k in out) n[k]++
    }
    END { for (k in n) print n[k], k }' "$1"
}

# The calls of a trace that reach the configuration daemon: its semaphore
# and segment, and connections to its socket.
daemon_calls() { # trace
    grep -cE '^([0-9]+ +)?(semget|semctl|semop|semtimedop|shmget|shmctl|shmat|shmdt)\(|connect\(.*tmp/paramd' "$1" || true
}

measure() { # label, N, job, arguments, inputs, records
    label=$1; n=$2; job=$3; args=$4; inputs=$5; records=$6
    sh -c "$reset"
    # shellcheck disable=SC2086
    "$bin" $args >/dev/null 2>"$work/first.err" || true
    files=$(outputs | wc -l)
    [ "$files" -gt 0 ] || return 1
    # The readers' parser has a memory bound; a file past it is read only in part.
    cut=0
    if grep -q "out of memory" "$work/first.err"; then cut=1; fi
    present=""
    for f in $inputs; do [ -f "$f" ] && present="$present $f"; done
    [ -n "$present" ] || present=/dev/null

    sh -c "$reset"
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.pf.$job.$label" "$bin" $args \
        >/dev/null 2>"$work/vg.log" || true
    ipf=$(collected "$work/vg.log")
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.floor.$job.$label" \
        "$build/bench_floor" $present >/dev/null 2>"$work/vg.log" || true
    ifl=$(collected "$work/vg.log")

    sh -c "$reset"
    # shellcheck disable=SC2086
    strace -f -c -o "$work/strace.c" "$bin" $args >/dev/null 2>&1 || true
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace.c")
    sh -c "$reset"
    # shellcheck disable=SC2086
    strace -f -qq -o "$work/strace.full" "$bin" $args >/dev/null 2>&1 || true
    outputs > "$work/outputs"
    small=$(per_file_calls "$work/strace.full" "$work/outputs" | awk -v outs="$work/outputs" '
        BEGIN { while ((getline l < outs) > 0) { split(l, a, " "); size[a[2]] = a[1] } }
        size[$2] < 8192 && $1 > m { m = $1 } END { print m + 0 }')
    daemon=$(daemon_calls "$work/strace.full")

    echo "$job $label $n $files $ipf $ifl $calls $small $daemon $records $cut" >> "$results"
    echo "$(pwd)|$job|$label|$args|$present" >> "$timings"
    printf '  %-9s %-8s %8s files, %6.2fx the floor\n' "$job" "$label" "$files" \
        "$(echo "$ipf $ifl" | awk '{ print $1 / $2 }')"
}

run_tree() { # label, N, directory
    cd "$3"
    start_paramd "$3"
    boot_args=""; boot_inputs=""; boot_jobs=0
    while IFS='|' read -r job args inputs records; do
        if measure "$1" "$2" "$job" "$args" "$inputs" "$records" && [ "$job" != profile ]; then
            boot_args="$boot_args $args"; boot_inputs="$boot_inputs $inputs"
            boot_jobs=$((boot_jobs + 1))
        fi
    done <<EOF
$jobs
EOF
    if [ $boot_jobs -gt 1 ]; then
        measure "$1" "$2" "boot" "$boot_args" "$boot_inputs" - || true
    fi
    cd "$work"
}

# One timed run of each job and of its floor on every tree, BENCH_RUNS times over.
time_all() {
    r=0
    while [ $r -lt "$runs" ]; do
        while IFS='|' read -r dir job label args present; do
            cd "$dir"
            # shellcheck disable=SC2086
            echo "$job $label pf $("$build/bench_run" 1 "$reset" "$bin" $args)" >> "$times"
            # shellcheck disable=SC2086
            echo "$job $label fl $("$build/bench_run" 1 "" "$build/bench_floor" $present)" >> "$times"
        done < "$timings"
        r=$((r + 1))
        printf '  timed round %d of %d\n' $r "$runs"
    done
    cd "$work"
}

# Writes: the boot run that writes every file anew (the old files removed
# first), set against the parse floor plus the write floor
# (bench_write_floor write: the same files, each with an exclusive
# temporary file, one write, fsync, close and rename); and the re-run on the
# same configuration, which changes nothing, against the parse floor plus
# one read of every old file (bench_write_floor read). Each round times the
# five in turn; a row's figures are medians over its rounds. The re-run's
# files created, renamed and synced come from strace; the instructions of
# both runs and of the parse floor from callgrind, on tmpfs (the file
# system does not change what the program does in user space).
write_args=${BENCH_WRITE_ARGS:-"-e -r -s -d"}
write_inputs="etc/conf.d/event/event.xml etc/conf.d/event/media.xml etc/conf.d/event/recording.xml
etc/conf.d/event/server.xml etc/conf.d/config_duskset.xml"
write_sizes=${BENCH_WRITE_SIZES:-"100 1000 10000"}
write_runs=${BENCH_WRITE_RUNS:-11}
# The long rows (on disk every changed file is synced; N = 10,000 anywhere)
# take seconds a round: fewer rounds there.
long_runs=${BENCH_LONG_RUNS:-5}
wresults=$work/wresults
winstr=$work/winstr

once_ms() { # reset, program, arguments...
    reset_cmd=$1; shift
    "$build/bench_run" 1 "$reset_cmd" "$@" | cut -d' ' -f1
}

median() { # numbers...
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

write_row() { # where, label, directory, rounds
    cd "$3"
    start_paramd "$3"
    present=""
    for f in $write_inputs; do [ -f "$f" ] && present="$present $f"; done
    sh -c "$reset"
    # shellcheck disable=SC2086
    "$bin" $write_args >/dev/null 2>&1 || true
    outputs > "$work/manifest"
    files=$(wc -l < "$work/manifest")
    tc=""; tw=""; tp=""; tu=""; tr=""
    r=0
    while [ $r -lt "$4" ]; do
        # shellcheck disable=SC2086
        tc="$tc $(once_ms "$reset" "$bin" $write_args)"
        # shellcheck disable=SC2086
        tu="$tu $(once_ms "" "$bin" $write_args)"
        tr="$tr $(once_ms "" "$build/bench_write_floor" read "$work/manifest")"
        tw="$tw $(once_ms "$reset" "$build/bench_write_floor" write "$work/manifest")"
        # shellcheck disable=SC2086
        tp="$tp $(once_ms "" "$build/bench_floor" $present)"
        r=$((r + 1))
    done
    # shellcheck disable=SC2086
    changed=$(median $tc); unchanged=$(median $tu); rfloor=$(median $tr); wfloor=$(median $tw); parse=$(median $tp)
    # The write floor left files of its own: the program's are put back first.
    sh -c "$reset"
    # shellcheck disable=SC2086
    "$bin" $write_args >/dev/null 2>&1 || true
    # shellcheck disable=SC2086
    strace -f -qq -o "$work/strace.rerun" "$bin" $write_args >/dev/null 2>&1 || true
    creates=$(grep -c 'O_CREAT' "$work/strace.rerun" || true)
    renames=$(grep -cE '^[0-9]+ +rename' "$work/strace.rerun" || true)
    syncs=$(grep -cE '^[0-9]+ +f(data)?sync\(' "$work/strace.rerun" || true)
    if [ "$1" = tmpfs ]; then
        # The changed run from empty folders is the boot row of the jobs,
        # measured already when the jobs ran with the same options.
        ich=""; ifl=""
        if [ "$(echo $write_args)" = "-e -r -s -d" ]; then
            set -- "$@" $(awk -v l="$2" '$1 == "boot" && $2 == l { print $5, $6 }' "$results" 2>/dev/null)
            ich=${5:-}; ifl=${6:-}
        fi
        if [ -z "$ich" ]; then
            sh -c "$reset"
            # shellcheck disable=SC2086
            valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" $write_args >/dev/null 2>"$work/vg.log" || true
            ich=$(collected "$work/vg.log")
            # shellcheck disable=SC2086
            valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench_floor" $present \
                >/dev/null 2>"$work/vg.log" || true
            ifl=$(collected "$work/vg.log")
        fi
        # shellcheck disable=SC2086
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" $write_args >/dev/null 2>"$work/vg.log" || true
        iun=$(collected "$work/vg.log")
        echo "$2 $ich $iun $ifl" >> "$winstr"
    fi
    stop_paramd
    echo "$1 $2 $files $changed $parse $wfloor $unchanged $rfloor $creates $renames $syncs $4" >> "$wresults"
    printf '  writes %-6s %-8s %6s files, %2d rounds\n' "$1" "$2" "$files" "$4"
    cd "$work"
}

write_bench() {
    : > "$wresults"
    : > "$winstr"
    disk=$(mktemp -d "$build/bench-disk.XXXXXX")
    for where in tmpfs disk; do
        base=$work/w
        [ $where = disk ] && base=$disk/w
        mkdir -p "$base-examples"
        cp -R "$src/examples/." "$base-examples/"
        write_row $where examples "$base-examples" "$write_runs"
        for n in $write_sizes; do
            "$build/bench_gen" "$n" "$base-$n" >/dev/null
            rounds=$write_runs
            if [ "$n" -ge 10000 ] || { [ $where = disk ] && [ "$n" -ge 1000 ]; }; then rounds=$long_runs; fi
            write_row $where "$n" "$base-$n" "$rounds"
        done
    done
    echo
    echo "writes ($write_args; rounds of alternating runs: $write_runs, $long_runs on disk from N = 1,000" \
         "and at N = 10,000; disk: $(stat -f -c %T "$disk") under $build)"
    awk '
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    FILENAME == ARGV[1] { ich[$1] = $2; iun[$1] = $3; ifl[$1] = $4; next }
    {
        label = $2 == "examples" ? "examples" : "N=" $2
        rc = ratio($4, $5 + $6); ru = ratio($7, $5 + $8)
        ic = $2 in ich ? ratio(ich[$2], ifl[$2]) : -1
        iu = $2 in iun ? ratio(iun[$2], ifl[$2]) : -1
        # The re-run goal holds from N = 1,000 on: below, the fixed cost of
        # starting a program is most of either figure.
        reGoal = $2 != "examples" && $2 >= 1000
        miss = ""
        if (rc > 1.15) miss = miss " changed"
        if (reGoal && ru > 1.3) miss = miss " re-run"
        if ($9 + $10 + $11 > 0) miss = miss " writes"
        if (ic > 1.5 || iu > 1.5) miss = miss " instructions"
        printf "| %s | %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f%s | %d / %d / %d | %s | %s | %s |\n", \
            $1, label, $3, $4, $5, $6, rc, $7, $8, ru, reGoal ? "" : " (no goal)", $9, $10, $11, \
            ic < 0 ? "-" : sprintf("%.2f", ic), iu < 0 ? "-" : sprintf("%.2f", iu), \
            miss == "" ? "met" : "MISSED:" miss
        if (rc > 1.15) okC = 0
        if (reGoal && ru > 1.3) okU = 0
        if ($9 + $10 + $11 > 0) okZ = 0
        if (ic > 1.5 || iu > 1.5) okI = 0
    }
    BEGIN {
        okC = okU = okZ = okI = 1
        print "| fs | input | files | changed ms | parse floor ms | write floor ms | ratio | re-run ms | read floor ms | ratio | re-run creates / renames / syncs | instructions changed / floor | re-run / floor | goals |"
        print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    }
    END {
        printf "changed run at most 1.15x parse floor + write floor: %s\n", okC ? "met" : "MISSED"
        printf "re-run at most 1.3x parse floor + one read of every old file (N >= 1,000): %s\n", okU ? "met" : "MISSED"
        printf "re-run creates, renames and syncs nothing: %s\n", okZ ? "met" : "MISSED"
        printf "instructions at most 1.5x the parse floor, changed and re-run: %s\n", okI ? "met" : "MISSED"
    }' "$winstr" "$wresults"
}

# Names chosen by the configuration and by any user: 8,000 events whose
# trigger scripts' names fall into one chain of a table keyed by FNV-1a, as
# the sweep's table of written names once was, and 150,000 empty files of
# the temporary naming beside them in tmp/. The unchanged re-run looks each
# leftover up among the names written; with a random key its instructions
# are those of the same run on plain numbers.
crafted_bench() {
    echo
    echo "sweep of 150,000 leftovers beside 8,000 written names (-e, the unchanged re-run):"
    for kind in plain crafted; do
        d=$work/$kind
        rm -rf "$d"
        "$build/bench_crafted" $kind 8000 "$d"
        (cd "$d" && "$bin" -e >/dev/null 2>&1)
        "$build/bench_crafted" $kind 8000 "$d" 150000
        eval "i_$kind=\$(cd \"\$d\" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \"\$bin\" -e 2>&1 |
            sed -n 's/.*Collected : //p')"
        rm -rf "$d"
    done
    awk -v p="$i_plain" -v c="$i_crafted" 'BEGIN {
        printf "  numbers 0 to 7,999: %d instructions; chosen for one chain of a fixed key: %d (%.2fx)\n", p, c, c / p
        printf "the cost of chosen names is that of any names (at most 1.2x): %s\n", c <= 1.2 * p ? "met" : "MISSED"
    }'
}

if [ "${BENCH_WRITES_ONLY:-0}" = 1 ]; then
    write_bench
    exit 0
fi
if [ "${BENCH_CRAFTED_ONLY:-0}" = 1 ]; then
    crafted_bench
    exit 0
fi

echo "planforge bench in $work ($(uname -m), $runs timed runs each)"
mkdir -p "$work/examples"
cp -R "$src/examples/." "$work/examples/"
run_tree examples 0 "$work/examples"
for n in $sizes; do
    "$build/bench_gen" "$n" "$work/n$n"
    run_tree "$n" "$n" "$work/n$n"
done
time_all
stop_paramd

# Median time and largest peak memory of each job and floor, next to the counts.
awk 'FILENAME == ARGV[1] {
        k = $1 " " $2 " " $3; c = ++cnt[k]; t[k, c] = $4
        if ($5 > rss[k]) rss[k] = $5
        next
    }
    {
        out = $1 " " $2 " " $3 " " $4 " " $5 " " $6 " " $7 " " $8 " " $9
        for (w = 1; w <= 2; w++) {
            k = $1 " " $2 " " (w == 1 ? "pf" : "fl"); m = cnt[k]
            for (i = 1; i <= m; i++) v[i] = t[k, i]
            for (i = 2; i <= m; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
                x = v[j]; v[j] = v[j - 1]; v[j - 1] = x
            }
            med[w] = m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
        }
        print out, med[1], med[2], rss[$1 " " $2 " pf"], rss[$1 " " $2 " fl"], $10, $11
    }' "$times" "$results" > "$results.timed"
mv "$results.timed" "$results"

set -- $("$build/bench_record_sizes")
echo
awk -v ev="$2" -v rec="$4" -v srv="$6" -v prof="$8" '
function kib(b) { return sprintf("%.0f", b) }
{
    job[NR] = $1; label[NR] = $2; n[NR] = $3; files[NR] = $4; ipf[NR] = $5; ifl[NR] = $6
    calls[NR] = $7; small[NR] = $8; daemon[NR] = $9; tpf[NR] = $10; tfl[NR] = $11; rpf[NR] = $12
    rfl[NR] = $13; records[NR] = $14; cut[NR] = $15
}
END {
    size["event"] = ev; size["recording"] = rec; size["server"] = srv; size["profile"] = prof
    printf "| job | input | files | instructions | floor | ratio | syscalls/file | max for a file < 8 KiB | daemon calls | time ms | floor ms | peak KiB | floor KiB |\n"
    printf "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
    for (i = 1; i <= NR; i++) {
        r = ipf[i] / ifl[i]
        printf "| %s | %s%s | %d | %.0f | %.0f | %.2f%s | %.1f | %d | %d | %.2f | %.2f | %d | %d |\n", job[i],
            label[i] == "examples" ? "examples" : "N=" label[i], cut[i] ? " *" : "", files[i], ipf[i],
            ifl[i], r, (!cut[i] && r > 1.5) ? " MISSED" : "", calls[i] / files[i], small[i], daemon[i],
            tpf[i], tfl[i], rpf[i], rfl[i]
        if (cut[i]) anycut = 1
    }
    print ""
    if (anycut)
        print "* the readers stopped with \"out of memory\" (the parser'"'"'s memory bound): part of the input\n" \
              "  was read, so these rows are left out of the goals below\n"
    worst = 0; okI = 1; worstS = 0; okT = 1; okM = 1
    for (i = 1; i <= NR; i++) {
        if (cut[i]) continue
        r = ipf[i] / ifl[i]
        if (r > worst) { worst = r; wi = i }
        if (small[i] > worstS) worstS = small[i]
    }
    printf "instructions at most 1.5x the floor: %s (highest %.2fx: %s on %s)\n",
        worst <= 1.5 ? "met" : "MISSED", worst, job[wi], label[wi]
    printf "at most 8 system calls for an output file under 8 KiB: %s (most %d)\n",
        worstS <= 8 ? "met" : "MISSED", worstS
    dmin = -1; dmax = 0; dline = ""
    for (i = 1; i <= NR; i++)
        if (job[i] == "recording") {
            if (dmin < 0 || daemon[i] < dmin) dmin = daemon[i]
            if (daemon[i] > dmax) dmax = daemon[i]
            dline = dline sprintf("%s%s %d", dline == "" ? "" : ", ",
                label[i] == "examples" ? "examples" : "N=" label[i], daemon[i])
        }
    if (dmin >= 0)
        printf "recording job: the same daemon calls at every N: %s (%s)\n", dmin == dmax ? "met" : "MISSED", dline
    for (i = 1; i <= NR; i++) for (j = 1; j <= NR; j++)
        if (job[i] == job[j] && n[i] > 0 && n[j] == 10 * n[i] && !cut[i] && !cut[j]) {
            r = tpf[j] / tpf[i]
            if (r > 11) okT = 0
            line = line sprintf("\n  %-9s %6s -> %6s: %4.1fx (floor %4.1fx)", job[i], n[i], n[j], r,
                tfl[j] / tfl[i])
        }
    printf "time linear in N (10x N at most 11x the time): %s", okT ? "met" : "MISSED"
    print line
    for (i = 1; i <= NR; i++) {
        if (n[i] == 0 || cut[i]) continue
        if (!(job[i] in lo) || n[i] < n[lo[job[i]]]) lo[job[i]] = i
        if (!(job[i] in hi) || n[i] > n[hi[job[i]]]) hi[job[i]] = i
    }
    # The floor grows too where every item has an element name of its own
    # (i0 ... iN): the parser keeps one entry per distinct name. What the
    # program adds beyond that should be its records and the text they own.
    print "memory (peak resident set, from the smallest to the largest N):"
    for (k in lo) {
        a = lo[k]; b = hi[k]
        if (a == b) continue
        dn = n[b] - n[a]
        extra = ((rpf[b] - rpf[a]) - (rfl[b] - rfl[a])) * 1024 / dn
        printf "  %-9s floor %d -> %d KiB, planforge %d -> %d KiB: %.0f bytes per N beyond the floor", k,
            rfl[a], rfl[b], rpf[a], rpf[b], extra
        if (records[a] in size) {
            printf " (one %s record: %d bytes)", records[a], size[records[a]]
            if (extra > 1.5 * size[records[a]] + 256) okM = 0
        }
        printf "\n"
    }
    printf "only the records grow (at most 1.5x a record and 256 bytes of owned text per N): %s\n",
        okM ? "met" : "MISSED"
}' "$results"

write_bench
crafted_bench
