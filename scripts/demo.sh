#!/usr/bin/env bash
# The quick start: installs what is missing, builds, makes the demo setup from examples/demo.json with
# the builder and runs Setup.exe on it under Wine (on $DISPLAY when set, else on a private Xvfb),
# saving a screenshot to build/demo.png and telling what happened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
"$build/host/bin/mksetup" build "$root/examples/demo.json" "$demo" >/dev/null
cp "$build/win/bin/Setup.exe" "$demo/"

source "$root/scripts/wine-env.sh"
wine_env_start "$build/win"
trap wine_env_stop EXIT

# Setup.exe's private temporary directory goes into a folder of its own, so we can tell whether it
# was made and removed again.
temp=$demo/temp
mkdir -p "$temp"

echo "running Setup.exe on $demo ..."
status=0
(cd "$demo" && TMP="Z:${temp//\//\\}" TEMP="Z:${temp//\//\\}" wine Setup.exe </dev/null >/dev/null 2>&1) &
setup_pid=$!
# Any message box it shows while it runs: read it, keep a picture of it, and answer OK.
while kill -0 "$setup_pid" 2>/dev/null; do
    if box=$(wine "$build/win/bin/driver.exe" wait-box 1 2>/dev/null); then
        echo "Setup.exe showed a message:"
        sed 's/^/    /' <<<"$box"
        screenshot "$build/demo.png"
        wine "$build/win/bin/driver.exe" answer-box ok 5 >/dev/null 2>&1 || true
        break
    fi
done
wait "$setup_pid" || status=$?
[ -f "$build/demo.png" ] || screenshot "$build/demo.png"

echo "Setup.exe exit code: $status"
if [ "$status" = 0 ]; then
    echo "start-up read the setup data and checked the Windows version."
    if [ -z "$(ls -A "$temp")" ]; then
        echo "its private temporary directory (is-*.tmp) was made and removed again: $temp is empty."
    else
        echo "left behind in $temp:" && ls -la "$temp"
        status=1
    fi
    echo "The wizard and the installation are not built yet, so a successful run shows no window."
fi
echo "screenshot: $build/demo.png"
echo "what the setup data holds (mksetup dump $demo/SETUP.0, the header's counts):"
"$build/host/bin/mksetup" dump "$demo/SETUP.0" | grep -E '"(AppName|AppDisplayName|[A-Za-z]+Count|MinVersion)"' | head -12
echo "its files, read back from the slices (mksetup verify $demo):"
"$build/host/bin/mksetup" verify "$demo"
exit "$status"
