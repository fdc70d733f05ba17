# Sourced by the scripts: a throwaway Wine prefix under the build tree, a private X display and the
# environment Setup.exe and the tests run in. Call wine_env_start BUILD_DIR, and wine_env_stop at the end.
export WINEDEBUG=${WINEDEBUG:--all}
export LANG=zh_CN.UTF-8
export LC_ALL=zh_CN.UTF-8
# No menu files in the host's home; no offers to install Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export TZ=${TZ:-UTC}

WINE_ENV_XVFB_PID=

wine_env_start() {
    local build=$1
    export WINEPREFIX=$build/wineprefix
    if [ -z "${DISPLAY:-}" ] || [ "${WINE_ENV_OWN_DISPLAY:-}" = 1 ]; then
        local fifo
        fifo=$(mktemp -u)
        mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
        WINE_ENV_XVFB_PID=$!
        local n
        read -r n <"$fifo"
        rm -f "$fifo"
        export DISPLAY=:$n
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w </dev/null >/dev/null 2>&1 || true
        # Title-bar buttons need Wine's Marlett font.
        local marlett
        marlett=$(find /usr/share/wine /usr/lib/wine -iname 'marlett.ttf' 2>/dev/null | head -1)
        [ -n "$marlett" ] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
        # Frames and title bars without a window manager: every program in one virtual desktop.
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
        wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
    # A small drive S: (a 2 MB tmpfs of its own) for the tests of a full disk. Mounting needs root;
    # without it S: is missing and those tests fail, saying so.
    local small=$build/small-disk
    mkdir -p "$small"
    if ! mountpoint -q "$small"; then
        mount -t tmpfs -o size=2m tmpfs "$small" 2>/dev/null || echo "cannot mount the small drive $small" >&2
    fi
    ln -sfn "$small" "$WINEPREFIX/dosdevices/s:"
    (wineserver -p; wineboot) </dev/null >/dev/null 2>&1
}

wine_env_stop() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if [ -n "${WINEPREFIX:-}" ] && mountpoint -q "$WINEPREFIX/../small-disk"; then
        umount "$WINEPREFIX/../small-disk" 2>/dev/null || true
    fi
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=
    fi
}

screenshot() {
    xwd -root -silent -display "$DISPLAY" | convert xwd:- "$1"
}
