#!/bin/sh
# Builds a generated program: tnxcg32.sh base heapSize stackSize [options]
# compiles base.c of the working directory into the program base against
# the run-time library beside this script. Code made to be called from the
# user's application has no main: it becomes the object base.o, which the
# application links with -ltncgen -lm.
set -eu
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: tnxcg32.sh base [heapSize stackSize options]" >&2
  exit 2
fi
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
base=$1
cc=gcc
if ! grep -q '^int main(' "./$base.c"; then
  exec "$cc" -O2 -I"$here" -c -o "./$base.o" "./$base.c"
fi
exec "$cc" -O2 -I"$here" -o "./$base" "./$base.c" -L"$here" -ltncgen -lm
