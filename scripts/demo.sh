#!/usr/bin/env bash
# The quick start: installs what is missing, builds, makes the demo setup from examples/demo.json with
# the builder and runs Setup.exe on it under Wine: on $DISPLAY when set, for you to click through;
# otherwise on a private Xvfb, where it walks every page by itself and saves a screenshot of each
# (build/demo-*.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
"$build/host/bin/mksetup" build "$build/win/demo-src/demo.json" "$demo" >/dev/null
cp "$build/win/bin/Setup.exe" "$demo/"

source "$root/scripts/wine-env.sh"
# A prefix of its own, apart from the tests' one (build/demo-world/wineprefix).
wine_env_start "$build/demo-world"
trap wine_env_stop EXIT

# Setup.exe's private temporary directory goes into a folder of its own, so we can tell whether it
# was made and removed again.
temp=$demo/temp
mkdir -p "$temp"

driver() { wine "$build/win/bin/driver.exe" "$@" </dev/null 2>/dev/null; }

# The demo installs into the prefix: take an earlier run's installation away first, so that every run
# starts from the same machine.
app_dir="$WINEPREFIX/drive_c/Program Files/演示软件"
group_dir="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/演示软件"
rm -rf "$app_dir" "$group_dir" "$WINEPREFIX/drive_c/Program Files/Common Files/演示软件" \
    "$WINEPREFIX/drive_c/windows/Fonts/Quicksand-Regular.ttf"
reg() { (cd / && wine reg "$@" </dev/null 2>/dev/null | tr -d '\r' | iconv -f GBK -t UTF-8); }
uninstall_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
reg query "$uninstall_keys" | { grep -o '演示软件 1\.0_is[0-9]*' || true; } | while read -r name; do
    reg delete "$uninstall_keys\\$name" /f >/dev/null || true
done
for key in 'HKCU\Software\演示软件' 'HKCR\CLSID\{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}' 'HKCR\DemoSoft.Extension'; do
    reg delete "$key" /f >/dev/null || true
done
reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' \
    /v 'C:\Program Files\Common Files\演示软件\DemoExt.dll' /f >/dev/null || true
# A fresh prefix cannot open a .txt file; the finished page offers to show the readme.
reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null || true
shot() {
    driver screenshot "$demo/$1.bmp" >/dev/null && convert "$demo/$1.bmp" "$build/demo-$1.png" && rm -f "$demo/$1.bmp"
    echo "    screenshot: $build/demo-$1.png"
}

echo "running Setup.exe on $demo ..."
status=0
(cd "$demo" && TMP="Z:${temp//\//\\}" TEMP="Z:${temp//\//\\}" wine Setup.exe </dev/null >/dev/null 2>&1) &
setup_pid=$!
if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    # Nobody at the screen: walk every page as a user would, keeping a picture of each.
    walk=(
        "欢迎|下一步>>|0-welcome"
        "授权协议书|是(&Y)|1-licence"
        "产品信息|下一步>>|2-info-before"
        "选择目标路径|下一步>>|3-directory"
        "选择程序组|下一步>>|4-group"
        "准备开始安装|安装|5-ready"
        "产品信息|下一步>>|6-info-after"
        "安装完成|完成|7-finished"
    )
    for step in "${walk[@]}"; do
        IFS='|' read -r caption button name <<<"$step"
        if ! driver wait-window TSetupForm "$caption" 20 >/dev/null; then
            echo "the page \"$caption\" did not appear"
            shot failure
            status=1
            break
        fi
        sleep 0.5
        echo "page \"$caption\""
        shot "$name"
        driver click "$caption" "$button" 10 >/dev/null || { echo "cannot press $button"; status=1; break; }
    done
    [ $status = 0 ] || kill "$setup_pid" 2>/dev/null || true
else
    echo "Setup.exe is on your display ($DISPLAY): walk through the wizard; this script waits for it to end."
fi
# Any message box left open: read it, keep a picture of it, and answer OK.
while kill -0 "$setup_pid" 2>/dev/null; do
    if [ -n "${WINE_ENV_XVFB_PID:-}" ] && box=$(driver wait-box 1); then
        echo "Setup.exe showed a message:"
        sed 's/^/    /' <<<"$box"
        shot message
        driver answer-box ok 5 >/dev/null || true
    fi
    sleep 0.2
done
wait "$setup_pid" || status=$?

echo "Setup.exe exit code: $status"
if [ "$status" = 0 ]; then
    if [ -n "${WINE_ENV_XVFB_PID:-}" ] && driver wait-window Notepad "" 10 >/dev/null; then
        sleep 1
        echo "the readme, opened from the finished page:"
        shot 8-readme
        driver close Notepad "" 5 >/dev/null || true
    fi
    if [ -z "$(ls -A "$temp")" ]; then
        echo "its private temporary directory (is-*.tmp) was made and removed again: $temp is empty."
    else
        echo "left behind in $temp:" && ls -la "$temp"
        status=1
    fi
    echo "installed into $app_dir:"
    (cd "$app_dir" && find . -type f -printf '    %P (%s bytes)\n')
    echo "and beside it:"
    find "$WINEPREFIX/drive_c/Program Files/Common Files/演示软件" "$WINEPREFIX/drive_c/windows/Fonts/Quicksand-Regular.ttf" \
        -type f | sed "s|^$WINEPREFIX/drive_c/|    C:/|"
    echo "program group $group_dir:"
    ls "$group_dir" 2>/dev/null | sed 's/^/    /'
    echo "registry:"
    for key in 'HKCU\Software\演示软件' 'HKCR\CLSID\{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}' \
        "$uninstall_keys\\演示软件 1.0_is1"; do
        reg query "$key" /s | grep -v '^$' | sed 's/^/    /'
    done
    reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' | { grep -i demoext || true; } | sed 's/^/    /'
    echo "the font in WIN.INI [Fonts]:"
    grep -a -i quicksand "$WINEPREFIX/drive_c/windows/win.ini" | iconv -f GBK -t UTF-8 | sed 's/^/    /'
    echo "the uninstall log: $app_dir/unins000.dat ($(stat -c %s "$app_dir/unins000.dat") bytes)"
    if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
        # The installed program, started as its shortcut starts it.
        (cd "$app_dir" && wine DemoApp.exe </dev/null >/dev/null 2>&1) &
        program_pid=$!
        if driver wait-window DemoSoftMainWindow "" 20 >/dev/null; then
            sleep 1
            echo "the installed program runs:"
            shot 9-program
            driver close DemoSoftMainWindow "" 5 >/dev/null || true
        else
            echo "the installed program did not show its window"
            status=1
        fi
        wait "$program_pid" || true
    fi
fi
echo "what the setup data holds (mksetup dump $demo/SETUP.0, the header's counts):"
"$build/host/bin/mksetup" dump "$demo/SETUP.0" | grep -E '"(AppName|AppDisplayName|[A-Za-z]+Count|MinVersion)"' | head -12
echo "its files, read back from the slices (mksetup verify $demo):"
"$build/host/bin/mksetup" verify "$demo"
exit "$status"
