#!/usr/bin/env bash
# Two checkouts of the demo's sources (with its programs built), made a day apart, built by
# mksetup.exe with SOURCE_DATE_EPOCH set to the last commit's time (as a release build would) in
# different time zones: SETUP.0, the slices and the one-file setup must be the same bytes.
# Usage: reproducible_demo.sh BINDIR DEMO_SOURCE_DIR SOURCE_ROOT
set -euo pipefail
bin=$(cd "$1" && pwd)
demo=$(cd "$2" && pwd)
root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)
checkout() {
    mkdir -p "$work/$1"
    cp -r "$demo/." "$work/$1/"
    find "$work/$1" -exec touch -d "@$2" {} +
}
checkout first $((epoch + 3600))
checkout second $((epoch + 90000))
cp "$bin/Setup.exe" "$work/Setup.exe"

# mksetup.exe under Wine, given names relative to the work folder.
build() {
    (cd "$work" && SOURCE_DATE_EPOCH=$epoch TZ=$2 wine "$bin/mksetup.exe" build "$1/demo.json" "$1-out" \
        --slice-size 20000 </dev/null >/dev/null &&
        SOURCE_DATE_EPOCH=$epoch TZ=$2 wine "$bin/mksetup.exe" build "$1/demo.json" --single-file "$1-one.exe" \
            --setup-exe Setup.exe </dev/null >/dev/null)
}
build first UTC
build second Asia/Shanghai

ls "$work/first-out" >"$work/first.list"
ls "$work/second-out" >"$work/second.list"
cmp "$work/first.list" "$work/second.list"
[ "$(wc -l <"$work/first.list")" -ge 3 ] || { echo "expected SETUP.0 and at least two slices"; exit 1; }
for f in $(cat "$work/first.list"); do
    cmp "$work/first-out/$f" "$work/second-out/$f"
done
cmp "$work/first-one.exe" "$work/second-one.exe"
echo "the two builds are byte-identical: $(wc -l <"$work/first.list") files, and the one-file setup"
