#!/bin/sh
# Builds a generated program: tnxcg32.sh base heapSize stackSize [options]
# compiles base.c of the working directory into the program base against
# the run-time library beside this script.
set -eu
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: tnxcg32.sh base [heapSize stackSize options]" >&2
  exit 2
fi
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
base=$1
cc=gcc
exec "$cc" -O2 -I"$here" -o "./$base" "./$base.c" -L"$here" -ltncgen -lm
