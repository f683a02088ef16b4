#!/usr/bin/env bash
# The audio blocks on real devices: a PulseAudio server of this test's own
# with a null sink and a null source, reached through PortAudio's ALSA
# default device. The program runs a diagram with a capture and a playback
# block (whose device name matches none, so the default serves); the server
# must have seen both streams in the block's format.
#   pulse_null_run.sh <tarnis32>
set -u
program=$(realpath "$1")
command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed"; exit 77; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --log-level=info --log-target=stderr \
  -L module-native-protocol-unix -L "module-null-sink sink_name=tn_null" \
  -L "module-null-source source_name=tn_source" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "the server did not start"; cat "$work/server.log"; exit 1; }
pactl set-default-source tn_source

cd "$work"
block() { # id function kind(0 file, 1 device) extra-int device-name
  printf 'N.%s="soundio.%s"@16x16#%s\nn="soundio.%s"\n' "$1" "$2" "$3" "$2"
}
{
  printf '; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.5\nPP=0.000125\n'
  block 1 audioInSc 0,1
  printf 'DLI[1]=\n1\nDLs[1]=\n0\nDLI[1]=\n2\nDLf[1]=\n16\nDLI[1]=\n1\nDLc[1]=\n""\nDLI[1]=\n1024\nDLs[1]=\n0\nDLE\n'
  printf 'N.2="display"@200x16\nn="captured"\nN.3="const"(200)@16x100\n'
  block 4 audioOutSc 1,0
  printf 'DLI[1]=\n1\nDLs[1]=\n0\nDLI[1]=\n100\nDLI[1]=\n8000\nDLc[1]=\n""\nDLI[1]=\n0\nDLs[1]=\n"No such device"\nDLE\n'
  printf 'I.2.i1=1.o1\nI.4.i1=3.o1\ncEOF\n'
} > devices.tnx
printf '[Tarnis]\naddons70=soundio\n' > tarnis.ini
# Under AddressSanitizer: the ALSA and PulseAudio libraries beneath
# PortAudio keep allocations of a module they unload (a PortAudio program
# of five calls shows the same), which no suppression can name; the other
# audio tests check the blocks' own memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
TARNIS_INI=$work/tarnis.ini timeout 120 "$program" -b -re devices.tnx > out.txt 2>&1
status=$?
fail=0
[ "$status" -eq 0 ] || { echo "the program ended with $status"; fail=1; }
grep -q 'soundio.audioInSc<1> = ' out.txt || { echo "no value of the capture block"; fail=1; }
grep -q 'Created input .* on tn_null with sample spec u8 1ch 8000Hz' server.log ||
  { echo "no playback stream of 8-bit mono at 8000 Hz"; fail=1; }
grep -q 'Created output .* on tn_source with sample spec s16le 1ch 8000Hz' server.log ||
  { echo "no capture stream of 16-bit mono at 8000 Hz"; fail=1; }
if [ "$fail" -ne 0 ]; then
  cat out.txt
  grep -i 'created\|error' server.log
fi
exit "$fail"
