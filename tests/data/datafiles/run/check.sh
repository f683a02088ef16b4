#!/usr/bin/env bash
# Runs the program in batch on the data-block diagrams of this folder, in a
# fresh directory holding copies of the data files, and checks the files
# the export blocks wrote with readers of their own: Octave for text and
# MAT files, sox for WAV files. Exit 77 when a reader a case needs is not
# installed.
#   check.sh PROGRAM WORK CASE
set -euo pipefail
program=$1
work=$2
case=$3
here=$(cd "$(dirname "$0")" && pwd)

# Failing exports need a full file system and a read-only folder that even
# root cannot write: mounts of a private namespace give both, and go with it.
if [ "$case" = failures ] && [ -z "${TN_PRIVATE_MOUNTS:-}" ] && unshare -m true 2> /dev/null; then
    TN_PRIVATE_MOUNTS=1 exec unshare -m "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work"
cp "$here"/../*.txt "$here"/../*.mat "$here"/../*.wav "$here"/*.txt "$here"/*.tnx "$work"/
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    [ -f sim.log ] && { echo "sim.log:" >&2; cat sim.log >&2; }
    exit 1
}
run() {  # diagram [exit status, 0 by default]
    rm -f sim.log
    local status=0
    "$program" -b -re "$1" > "$1.out" 2> "$1.err" || status=$?
    [ "$status" = "${2:-0}" ] || fail "$1: exit status $status"
}
need() {
    command -v "$1" > /dev/null || { echo "$1 is not installed"; exit 77; }
}
# The run showed no message.
quiet() {
    [ ! -s sim.log ] || fail "$1 showed messages"
}
# Octave evaluates the checks; an assertion that fails exits non-zero.
octave_check() {
    octave-cli --no-gui -q --eval "$1" || fail "Octave: $1"
}
log_has() {
    grep -qF -- "$1" sim.log || fail "sim.log lacks \"$1\""
}

case $case in
text)
    need octave-cli
    # 0 10 20 every 0.1 s sampled every 0.05 s: interpolated, then held.
    run text_export.tnx
    quiet text_export
    octave_check "d = load('text_out.txt'); assert(d', [0 5 10 15 20 20 20]);"
    # The header names the diagram's file and the command line.
    head -1 text_out.txt | grep -q "^#I=0;0.3;0.05; $PWD/text_export.tnx [^ ]*tarnis32 -b -re text_export.tnx @ " ||
        fail "text_out.txt header: $(head -1 text_out.txt)"
    # Read back through an import block (its header gives the interval)
    # and written again: the same rows.
    run text_reimport.tnx
    quiet text_reimport
    diff <(tail -n +2 text_out.txt) <(tail -n +2 text_again.txt) || fail "the re-imported export differs"
    # A ".m" export read back through an import block: the same table.
    run m_export.tnx
    quiet m_export
    run m_reimport.tnx
    quiet m_reimport
    octave_check "d = load('m_again.txt'); assert(d, repmat([0 5 10 15 20 20 20], 3, 1));"
    # A time column in the file; the export writes the time first.
    run time_column.tnx
    quiet time_column
    octave_check "d = load('timed_out.txt'); assert(d, [0 5; 0.25 5.5; 0.5 6; 0.75 6.5; 1 7], 1e-12);"
    ;;
mat)
    need octave-cli
    run mat_export.tnx
    quiet mat_export
    octave_check "load('mat_out.mat'); assert(mat_out, [1 2; 3 4; 5 6]);"
    # The same table as one vector output (its rows in turn) and as one
    # matrix output (every step the whole table, row by row).
    run mat_modes.tnx
    quiet mat_modes
    octave_check "assert(load('rows_out.txt'), [1 2; 3 4; 5 6]); assert(load('table_out.txt'), repmat(1:6, 3, 1));"
    ;;
wav)
    need sox
    run wav_export.tnx
    quiet wav_export
    [ "$(sox --i -r wav_out.wav)" = 8000 ] || fail "rate $(sox --i -r wav_out.wav)"
    [ "$(sox --i -s wav_out.wav)" = 1000 ] || fail "samples $(sox --i -s wav_out.wav)"
    [ "$(sox --i -b wav_out.wav)" = 16 ] || fail "bits $(sox --i -b wav_out.wav)"
    cmp <(sox tone16.wav -t dat -) <(sox wav_out.wav -t dat -) || fail "the samples differ"
    ;;
maps)
    need octave-cli
    # 1-D (extrapolated at both ends), 2-D bilinear and 3-D between slices;
    # past their imports' last rows the inputs hold.
    run maps.tnx
    quiet maps
    octave_check "d = load('map_out.txt'); assert(d, [5 5.5 4.5; 15 12 8; 30 1.5 8; 40 1.5 8; 60 1.5 8], 1e-12);"
    ;;
background)
    need python3
    # Flushed in the background every 80 samples: the text rows (time
    # column included) are the direct export's; the MAT file holds one
    # level-4 record per flush whose rows add up to the direct matrix.
    run background.tnx
    quiet background
    diff <(grep -v '^#' bg_text.txt) <(grep -v '^#' direct_text.txt) || fail "background text differs"
    python3 - <<'PY' || fail "background MAT records"
import struct
def records(path):
    data = open(path, 'rb').read()
    at, out = 0, []
    while at < len(data):
        mopt, rows, cols, imag, namlen = struct.unpack_from('<5i', data, at)
        at += 20
        name = data[at:at + namlen - 1].decode()
        at += namlen
        values = struct.unpack_from('<%dd' % (rows * cols), data, at)
        at += 8 * rows * cols
        assert mopt == 0 and imag == 0 and cols == 1, (mopt, imag, cols)
        out.append((name, values))
    return out
flushed = records('bg_mat.mat')
direct = records('direct_mat.mat')
assert len(flushed) > 10, len(flushed)
assert all(name == 'bg_mat' for name, _ in flushed)
assert sum((v for _, v in flushed), ()) == direct[0][1]
PY
    ;;
damaged)
    # Refused data files: the run goes on and ends with the status of a
    # damaged run, saying so on standard error.
    run damaged.tnx 3
    grep -q "ran with damaged input" damaged.tnx.err || fail "standard error does not say the input was damaged"
    log_has "Unrecognized format in .mat file"
    log_has "Input file must be an 8 or 16-bit mono PCM .wav file"
    log_has "Cannot read input WAVE file"
    log_has "Cannot open \`no_such_file.txt'. Try again?"
    log_has "Unknown data header in file bad_header.txt"
    # Each once, though the run start meets the blocks on several lists.
    [ "$(grep -c 'Unrecognized format' sim.log)" = 1 ] || fail "the MAT message came more than once"
    # A table without an interval stops the run before its first step.
    run no_interval.tnx 3
    log_has "Data file has no data point interval"
    [ "$(grep -c 'no data point interval' sim.log)" = 1 ] || fail "the interval message came more than once"
    [ "$(wc -l < stopped_out.txt)" -le 1 ] || fail "the stopped run exported rows"
    ;;
failures)
    # Exports that cannot be written: each is reported once, naming its
    # file and the reason; the previous file stays whole, the other export
    # is written, and the run exits 2. Written anew (beside the old file,
    # then renamed), in the background, and appended (cut back on failure).
    mkdir ro full
    for ext in txt mat m wav; do
        ln -s /dev/full dev.$ext
        echo "previous $ext" > ro/out.$ext
    done
    targets="dev"
    if [ -n "${TN_PRIVATE_MOUNTS:-}" ]; then
        mount --bind ro ro && mount -o remount,bind,ro ro
        # A page for each previous file and filler for the rest: nothing left.
        mount -t tmpfs -o size=20k tmpfs full
        for ext in txt mat m wav; do echo "previous $ext" > full/out.$ext; done
        head -c 4096 /dev/zero > full/filler 2> /dev/null || true
        targets="dev ro/out full/out"
    elif [ "$(id -u)" != 0 ]; then
        chmod a-w ro
        targets="dev ro/out"
    fi
    for t in $targets; do
        for ext in txt mat m wav; do
            for flags in "" db da; do
                [ "$ext" = wav ] && [ -n "$flags" ] && continue
                target=$t.$ext
                rm -f ok_out.txt sim.log
                sed -e "s|@TARGET@|$target|" -e "s|@FLAGS@|$flags|" "$here/export_to.tnx.in" > case.tnx
                status=0
                "$program" -b -re case.tnx > case.out 2> case.err || status=$?
                label="$target${flags:+ ($flags)}"
                [ "$status" = 2 ] || fail "$label: exit status $status"
                [ "$(grep -cF -- "'$target'" sim.log)" = 1 ] || fail "$label: not one message naming the file"
                grep -F -- "'$target'" sim.log | grep -q "No space left on device\|Read-only file system\|Permission denied" ||
                    fail "$label: the message gives no reason: $(grep -F -- "$target" sim.log)"
                grep -q "export data of case.tnx could not be written" case.err || fail "$label: stderr: $(cat case.err)"
                [ "$(wc -l < ok_out.txt)" = 1001 ] || fail "$label: the other export lost rows"
                if [ "$t" != dev ]; then
                    [ "$(cat "$target")" = "previous $ext" ] || fail "$label: the previous file changed"
                    [ -z "$(ls -A "$(dirname "$target")" | grep -v '^out\.\|^filler$')" ] ||
                        fail "$label: left behind: $(ls -A "$(dirname "$target")")"
                fi
            done
        done
    done
    [ -z "${TN_PRIVATE_MOUNTS:-}" ] || umount full ro
    chmod u+w ro
    ;;
stop)
    need python3
    # Killed (a second SIGTERM ends the program) while the final export is
    # written: the file is the previous one or the whole new one.
    printf 'previous\n' > big_out.txt
    "$program" -b -re big_export.tnx > big.out 2> big.err &
    pid=$!
    # The temporary file appears when the final write begins.
    for _ in $(seq 1 6000); do
        ls -A | grep -q '^\.big_out\.txt\.' && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.01
    done
    ls -A | grep -q '^\.big_out\.txt\.' || fail "the final write was not seen"
    kill -TERM "$pid"; sleep 0.05; kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" || true
    python3 - <<'PY' || fail "big_out.txt is cut"
lines = open('big_out.txt').read().split('\n')
assert lines[-1] == '', 'no line end at the end'
assert lines[:-1] == ['previous'] or len(lines) - 1 == 3000001, len(lines)
PY
    ;;
*)
    fail "unknown case $case"
    ;;
esac
cd /
rm -rf "$work"
