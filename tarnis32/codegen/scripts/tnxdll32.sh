#!/bin/sh
# Builds a generated user block: tnxdll32.sh base heapSize stackSize [options]
# compiles base.c of the working directory into the shared object base.so.
set -eu
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: tnxdll32.sh base [heapSize stackSize options]" >&2
  exit 2
fi
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
base=$1
cc=gcc
exec "$cc" -O2 -fPIC -shared -Wl,-Bsymbolic -I"$here" -o "./$base.so" "./$base.c" -L"$here" -ltncgen_pic -lm
