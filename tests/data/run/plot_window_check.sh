#!/bin/sh
# Runs the program on a plot diagram on an X server of its own, waits for
# the run to paint, takes a picture of the screen and compares the
# plot's window, at its place in the program's main window (found by its
# window class in the server's window list), with the committed picture.
#   plot_window_check.sh PROGRAM DIAGRAM WORK EXPECTED CROP
# CROP is WxH+X+Y inside the main window. Exit 77 (skipped) without Xvfb,
# xwininfo or ImageMagick.
set -u
program=$1 diagram=$2 work=$3 expected=$4 crop=$5
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xwininfo import compare; do
  command -v "$tool" >/dev/null || exit 77
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cat > session.sh <<INNER
#!/bin/sh
"$program" -nb -ne -r "$diagram" &
pid=\$!
# The main window: a window of the program's class. The run ends without its
# message box, which could cover the plot; give the window time to paint.
tries=0
until xwininfo -root -tree | grep -q '("tarnis32" '; do
  tries=\$((tries + 1))
  [ \$tries -lt 600 ] || { echo "the program shows no window"; kill \$pid; exit 1; }
  sleep 0.1
done
sleep 6
# The main window: the largest of the program's windows, and where it
# stands on the screen.
xwininfo -root -tree | awk '/\\("tarnis32" / {
  split(\$(NF-1), g, /[x+]/); if (g[1] * g[2] > best) { best = g[1] * g[2]; at = \$NF } } END { print at }' > "$work/main.txt"
import -window root "$work/screen.png"
kill \$pid
INNER
chmod +x session.sh
timeout 90 "$here/../../../tools/x-session" "-screen 0 1024x768x24" ./session.sh >session.log 2>&1
[ -f screen.png ] && [ -s main.txt ] || { echo "no picture of the main window"; cat session.log; exit 1; }
# CROP's offset from the main window's corner.
at=$(cat main.txt)
size=${crop%%+*} offset=${crop#*+}
x=$(( ${offset%%+*} + $(echo "$at" | cut -d+ -f2) ))
y=$(( ${offset#*+} + $(echo "$at" | cut -d+ -f3) ))
convert screen.png -crop "$size+$x+$y" +repage plot.png || exit 1
# Pixels further apart than the fuzz from the committed picture.
differ=$(compare -metric AE -fuzz 10% plot.png "$expected" diff.png 2>&1)
echo "pixels that differ: $differ"
case $differ in
  *[!0-9]*|'') echo "compare failed: $differ"; exit 1 ;;
esac
[ "$differ" -lt 100 ] || { echo "the plot window differs from $expected (see $work)"; exit 1; }
rm -rf "$work"
