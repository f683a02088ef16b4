#!/bin/sh
# A diagram a D-Bus caller opens in a program started with -b: the user
# library beside it is loaded only with the setting allowDiagramLibraries.
#   dde_library_consent_check.sh PROGRAM DIAGRAM LIBRARY WORK
# Exit 77 (skipped) without dbus-run-session or gdbus.
set -u
program=$1 diagram=$2 library=$3 work=$4
command -v dbus-run-session >/dev/null && command -v gdbus >/dev/null || {
  echo "dbus-run-session or gdbus is missing: skipped"; exit 77; }
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${TN_DDE_INNER:-}" ]; then
  TN_DDE_INNER=1 exec dbus-run-session -- "$0" "$@"
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
check() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
call() {  # method args...
  method=$1; shift
  timeout 60 gdbus call --session --dest org.tarnis.dde.Tarnis --object-path /system \
    --method "org.tarnis.dde.Topic.$method" "$@" 2>&1
}
# round NAME SETTINGS EXPECTED_LOADED
round() {
  dir=$work/$1
  mkdir -p "$dir/home/tarnis" "$dir/diagram" && chmod 700 "$dir/home" || exit 1
  cp "$diagram" "$library" "$dir/diagram/" || exit 1
  printf '[Tarnis]\n%s\n' "$2" > "$dir/home/tarnis/tarnis.ini"
  cd "$dir/home" || exit 1
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home" QT_QPA_PLATFORM=offscreen \
    "$program" -b -nb >program.log 2>&1 &
  pid=$!
  gdbus wait --session --timeout 30 org.tarnis.dde.Tarnis || {
    echo "the service never came"; cat program.log; kill $pid; exit 1; }
  check "$1: open answered" "()" "$(call Execute "[open($dir/diagram/$(basename "$diagram"))]")"
  check "$1: library loaded" "$3" \
    "$(grep -q "$(basename "$library")" /proc/$pid/maps && echo yes || echo no)"
  if [ "$3" = no ]; then
    check "$1: refusal reported" "yes" \
      "$(grep -q "outside the plug-in directories; it was not loaded" "$dir/diagram/sim.log" 2>/dev/null && echo yes)"
  fi
  call Execute File.Exit >/dev/null
  for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 $pid 2>/dev/null || break; sleep 1; done
  if kill -0 $pid 2>/dev/null; then echo "$1: the program did not exit"; kill $pid; failures=$((failures + 1)); fi
  [ $failures -eq 0 ] || { cat program.log "$dir/diagram/sim.log" 2>/dev/null; exit 1; }
  # The bus name goes with the program before the next one takes it.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.tarnis.dde.Tarnis | grep -q false && break
    sleep 1
  done
}
round allowed "allowDiagramLibraries=1" yes
round refused "" no
rm -rf "$work"
