#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the host-native tests, a short
# fuzzing run over the setup-data reader, and the Windows tests under Wine on a private X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# The shipped programs for 32-bit Windows: built only, as 32-bit programs cannot run on these machines,
# so that the code keeps free of 64-bit assumptions.
cmake -S "$root" -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/win32" -j "${JOBS:-2}" --target shipped_programs

# The fuzz target: clang with libFuzzer and AddressSanitizer, run briefly.
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -DSETUP_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/fuzz" -j "${JOBS:-2}" --target fuzz_reader fuzz_pe
mkdir -p "$build/fuzz/corpus"
"$build/host/bin/mksetup" build "$build/win/demo-src/demo.json" "$build/fuzz/seed" >/dev/null
"$build/host/bin/mksetup" verify "$build/fuzz/seed" >/dev/null || { echo "the demo setup does not verify"; exit 1; }
cp "$build/fuzz/seed/SETUP.0" "$build/fuzz/corpus/demo.0"
"$build/fuzz/bin/fuzz_reader" -max_total_time="${FUZZ_SECONDS:-30}" "$build/fuzz/corpus" 2>"$build/fuzz/fuzz.log" ||
    { tail -40 "$build/fuzz/fuzz.log"; echo "fuzzing found a failure"; exit 1; }
echo "fuzz_reader: $(grep -c . "$build/fuzz/fuzz.log") log lines, no failure"
# The program-file reader, seeded with a small program that has a version resource and a one-file
# setup made from it.
mkdir -p "$build/fuzz/pe-corpus"
x86_64-w64-mingw32-strip -o "$build/fuzz/pe-corpus/program.exe" "$build/win/bin/cmn_report.exe"
echo '{"FileEntries": [{"SourceText": "seed", "DestName": "{app}\\seed.txt"}]}' >"$build/fuzz/pe-seed.json"
"$build/host/bin/mksetup" build "$build/fuzz/pe-seed.json" --single-file "$build/fuzz/pe-corpus/one-file.exe" \
    --setup-exe "$build/fuzz/pe-corpus/program.exe" >/dev/null
"$build/fuzz/bin/fuzz_pe" -max_total_time="${FUZZ_PE_SECONDS:-15}" "$build/fuzz/pe-corpus" 2>"$build/fuzz/fuzz-pe.log" ||
    { tail -40 "$build/fuzz/fuzz-pe.log"; echo "fuzzing the program-file reader found a failure"; exit 1; }
echo "fuzz_pe: no failure"

source "$root/scripts/wine-env.sh"
WINE_ENV_OWN_DISPLAY=1 wine_env_start "$build/win"
trap wine_env_stop EXIT

status=0
ctest --test-dir "$build/host" --output-on-failure 2>&1 | tee "$build/host-ctest.log" || status=1
ctest --test-dir "$build/win" --output-on-failure 2>&1 | tee "$build/win-ctest.log" || status=1

passed=0
failed=0
for log in "$build/host-ctest.log" "$build/win-ctest.log"; do
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    [ -n "$line" ] || { status=1; continue; }
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
echo "$passed passed, $failed failed"
exit $status
