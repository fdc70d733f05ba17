#!/usr/bin/env bash
# Refuses an include that reaches up the layer stack: each folder may include only its own headers
# and those of the folders below it. startup/ and undo/ stand side by side and do not include each
# other. uninstall/ sits at the top beside program/ and uses neither install/ nor program/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A allowed=(
    [common]="common"
    [ui]="common ui"
    [startup]="common ui startup"
    [undo]="common ui undo"
    [wizard]="common ui startup undo wizard"
    [install]="common ui startup undo wizard install"
    [program]="common ui startup undo wizard install program"
    [uninstall]="common ui undo wizard uninstall"
)
status=0
for layer in "${!allowed[@]}"; do
    [ -d "$root/$layer" ] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
        [[ " ${allowed[$layer]} " == *" $target "* ]] && continue
        [ -d "$root/$target" ] || continue
        echo "${file#"$root"/}: includes $target/, which lies above $layer/: ${hit#*:}"
        status=1
    done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^\s*#\s*include\s+"[^/"]+/' "$root/$layer" || true)
done
[ $status = 0 ] && echo "layers: every include points down the stack"
exit $status
