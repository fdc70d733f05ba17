#!/usr/bin/env bash
# Two checkouts of the demo's sources, made a day apart, built with SOURCE_DATE_EPOCH set to the last
# commit's time (as a release build would) in different time zones: the setups must be the same bytes.
# (One-file setups of a fixed program are compared in MkSetupTest.) Usage: reproducible_demo.sh MKSETUP
# SOURCE_ROOT
set -euo pipefail
mksetup=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)
checkout() {
    mkdir -p "$work/$1"
    cp -r "$root/examples/." "$work/$1/"
    find "$work/$1" -exec touch -d "@$2" {} +
}
checkout first $((epoch + 3600))
checkout second $((epoch + 90000))

build() {
    SOURCE_DATE_EPOCH=$epoch TZ=$2 "$mksetup" build "$work/$1/demo.json" "$work/$1-out" --slice-size 300 >/dev/null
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
echo "the two builds are byte-identical ($(wc -l <"$work/first.list") files)"
