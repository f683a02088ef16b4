#!/bin/sh
# Runs the program (offscreen) inside a private session bus and talks to its
# DDE service with gdbus.
#   dde_session_check.sh PROGRAM DIAGRAM WORK [MISSING_SERVER_DIAGRAM]
# Exit 77 (skipped) without dbus-run-session or gdbus.
set -u
program=$1 diagram=$2 work=$3 missing=${4:-}
command -v dbus-run-session >/dev/null && command -v gdbus >/dev/null || {
  echo "dbus-run-session or gdbus is missing: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${TN_DDE_INNER:-}" ]; then
  TN_DDE_INNER=1 exec dbus-run-session -- "$0" "$@"
fi
cd "$work" || exit 1
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen
failures=0
check() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
call() {  # path method args...
  path=$1 method=$2; shift 2
  gdbus call --session --dest org.tarnis.dde.Tarnis --object-path "$path" \
    --method "org.tarnis.dde.Topic.$method" "$@" 2>&1
}
# The object path of a topic: bytes outside [A-Za-z0-9_] as '_' and hex.
topic_path() {
  rest=$1 out=/
  while [ -n "$rest" ]; do
    c=${rest%"${rest#?}"} rest=${rest#?}
    case $c in [A-Za-z0-9_]) out=$out$c ;; *) out=$out$(printf '_%02X' "'$c") ;; esac
  done
  printf '%s' "$out"
}
# A path that makes "Tarnis|<path>" longer than the 64-character field.
long="$work/a directory whose name alone makes the default topic longer than its field"
mkdir -p "$long" || exit 1
cp "$diagram" "$long/dde_blocks.tnx"
"$program" "$long/dde_blocks.tnx" >program.log 2>&1 &
pid=$!
gdbus wait --session --timeout 30 org.tarnis.dde.Tarnis || { echo "the service never came"; cat program.log; kill $pid; exit 1; }

check "request while stopped" "('0\\t0\\t0\\r\\n\\r\\n',)" "$(call /values Request simDataIn CF_TEXT)"
check "Link refused" "yes" "$(call /values Request simDataIn Link | grep -q "UnknownFormat.*Link" && echo yes)"
check "unknown topic" "yes" "$(call /nowhere Request simDataIn CF_TEXT | grep -q "UnknownTopic.*nowhere" && echo yes)"
check "unknown item" "yes" "$(call /values Request nothing CF_TEXT | grep -q "UnknownItem.*nothing" && echo yes)"
check "shell text not processed" "yes" \
  "$(call /system Execute "touch $work/ran; echo" | grep -q NotProcessed && echo yes)"
check "Simulate.Go" "()" "$(call /system Execute Simulate.Go)"
sleep 2
check "poke while running" "()" "$(call /inbox Poke simDataOut CF_TEXT '3, 4|5')"
sleep 1
check "request while running" "('3\\t4\\t5\\r\\n\\r\\n',)" "$(call /values Request simDataIn CF_TEXT)"
check "advise updates reach a synchronous receive block" "('3\\t4\\t5\\r\\n\\r\\n',)" "$(call /echoed Request simDataIn CF_TEXT)"
check "a DDEsend serves its default topic, the whole long path" "('3\\t4\\t5\\r\\n\\r\\n',)" \
  "$(call "$(topic_path "$long/dde_blocks.tnx")" Request simDataIn CF_TEXT)"
check "matrix receive block filled by rows" "()" "$(call /grid Poke R1C1:R2C3 CF_TEXT '1, 2, 3|4, 5, 6')"
check "vector receive block of 300 rows" "()" "$(call /tall Poke r1c1:R300C1 CF_TEXT "$(seq -s ' ' 1 300)")"
sleep 1
check "matrix output of 2 x 3" "('1\\t2\\t3\\r\\n4\\t5\\t6\\r\\n\\r\\n',)" "$(call /table Request simDataIn CF_TEXT)"
check "vector output of 300 x 1" "('$(seq -s '\r\n' 1 300)\r\n\r\n',)" "$(call /column Request simDataIn CF_TEXT)"
check "bad number refused" "yes" "$(call /inbox Poke simDataOut CF_TEXT '1, x' | grep -q "is no number" && echo yes)"
check "Simulate.Stop" "()" "$(call /system Execute Simulate.Stop)"
sleep 1
check "the receive block reached the program's own topic" "no" \
  "$(grep -q "Failed DDE connect" program.log && echo yes || echo no)"
check "request after stop" "('0\\t0\\t0\\r\\n\\r\\n',)" "$(call /values Request simDataIn CF_TEXT)"
check "nothing ran" "no" "$([ -e "$work/ran" ] && echo yes || echo no)"
call /system Execute File.Exit >/dev/null
for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 $pid 2>/dev/null || break; sleep 1; done
if kill -0 $pid 2>/dev/null; then echo "the program did not exit"; kill $pid; failures=$((failures + 1)); fi

# A block whose server nobody runs reports it, and its program (here on
# PATH) is not started.
if [ -n "$missing" ]; then
  mkdir -p bin
  printf '#!/bin/sh\ntouch "%s/started"\n' "$work" > bin/tarnis-no-such-server
  chmod +x bin/tarnis-no-such-server
  cp "$missing" missing.tnx
  PATH="$work/bin:$PATH" timeout 60 "$program" -b -r missing.tnx >batch.log 2>&1
  # The block's conversation goes with it (a leak fails the run under the sanitizers).
  check "missing server batch run status" "0" "$?"
  check "missing server reported" "yes" \
    "$(grep -q "DDE server 'tarnis-no-such-server' not found" sim.log && echo yes)"
  check "missing server not started" "no" "$([ -e "$work/started" ] && echo yes || echo no)"
  # The setting lets a batch run start it, with the topic as its one argument.
  printf '#!/bin/sh\nprintf "%%s|" "$@" > "%s/started"\n' "$work" > bin/tarnis-no-such-server
  mkdir -p config/tarnis && printf '[Tarnis]\nallowDdeServerStart=1\n' > config/tarnis/tarnis.ini
  rm -f sim.log
  PATH="$work/bin:$PATH" timeout 60 "$program" -b -r missing.tnx >batch2.log 2>&1
  for i in 1 2 3 4 5; do [ -e "$work/started" ] && break; sleep 1; done
  check "allowed server started with the topic" "my topic|" "$(cat "$work/started" 2>/dev/null)"
fi
[ $failures -eq 0 ] || { cat program.log; exit 1; }
rm -rf "$work"
