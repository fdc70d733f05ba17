#!/usr/bin/env bash
# Makes the signed one-file setups test_one_file checks: a certificate of our own made with openssl,
# a one-file setup made by mksetup.exe from Setup.exe, signed with osslsigncode, and a copy with one
# byte of its file data changed after signing. The signature must verify on the first and fail on
# the second. Usage: sign_one_file.sh BINDIR OUTDIR (BINDIR holds Setup.exe and mksetup.exe).
set -euo pipefail
bin=$(cd "$1" && pwd)
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=One File Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cat >manifest.json <<'JSON'
{
  "Header": {"AppName": "Signed", "AppDisplayName": "Signed 1.0", "DefaultDir": "{pf}\\Signed",
             "Options": ["HasAppDir"]},
  "FileEntries": [{"DestName": "{app}\\signed.txt", "SourceText": "signed and sealed"}]
}
JSON
cp "$bin/Setup.exe" program.exe
wine "$bin/mksetup.exe" build manifest.json --single-file one.exe --setup-exe program.exe </dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Signed" -in one.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1 || { cat verify.log; echo "the signed setup does not verify"; exit 1; }

# The last byte before the 32-byte trailer lies in the data the setup checks and the signature covers.
python3 - <<'PY'
data = bytearray(open("signed.exe", "rb").read())
at = len(open("one.exe", "rb").read()) - 33
data[at] ^= 0x10
open("changed.exe", "wb").write(data)
PY
if osslsigncode verify -CAfile cert.pem -in changed.exe >changed.log 2>&1; then
    cat changed.log
    echo "the signature still verifies after a change"
    exit 1
fi
echo "signed.exe verifies, changed.exe does not"
