#!/bin/sh
# Runs the program on a plot diagram under a virtual X server, takes a
# picture of the screen after the run and compares the plot's window with
# the committed picture.
#   plot_window_check.sh PROGRAM DIAGRAM WORK EXPECTED CROP
# Exit 77 (skipped) without xvfb-run or ImageMagick.
set -u
program=$1 diagram=$2 work=$3 expected=$4 crop=$5
command -v xvfb-run >/dev/null && command -v import >/dev/null && command -v compare >/dev/null || exit 77
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cat > session.sh <<INNER
#!/bin/sh
"$program" -nb -ne -r "$diagram" &
pid=\$!
# The run ends without its message box, which could cover the plot; give
# the window time to paint.
sleep 6
import -window root "$work/screen.png"
kill \$pid
INNER
chmod +x session.sh
# A settings folder of its own: a first start, whatever the user keeps.
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" timeout 90 xvfb-run -a -n 180 -s "-screen 0 1024x768x24" ./session.sh >session.log 2>&1
[ -f screen.png ] || { echo "no screen picture"; cat session.log; exit 1; }
convert screen.png -crop "$crop" +repage window.png || exit 1
# Pixels further apart than the fuzz from the committed picture.
differ=$(compare -metric AE -fuzz 10% window.png "$expected" diff.png 2>&1)
echo "pixels that differ: $differ"
case $differ in
  *[!0-9]*|'') echo "compare failed: $differ"; exit 1 ;;
esac
[ "$differ" -lt 100 ] || { echo "the plot window differs from $expected (see $work)"; exit 1; }
rm -rf "$work"
