#!/bin/sh
# Fails when a program statically imports a DLL that is not a Known DLL. The loader resolves static
# imports before any code of the program runs, and it looks for every DLL that is not a Known DLL
# beside the program first: in a downloads folder, that may be a DLL someone planted there. The set
# below is what Windows 7 and Windows 10 both keep as Known DLLs (ntdll.dll is always loaded first).
# Usage: check-imports.sh OBJDUMP PROGRAM...
set -eu
objdump=$1
shift
allowed=" advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
 oleaut32.dll shell32.dll shlwapi.dll user32.dll "
status=0
for program in "$@"; do
    # objdump shows each imported DLL on a "DLL Name:" line.
    names=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: *//p' | tr 'A-Z' 'a-z' | sort -u)
    case " $(echo $names) " in
    *" kernel32.dll "*) ;;
    *)
        echo "$program: no import of kernel32.dll found; cannot read its import table"
        status=1
        continue
        ;;
    esac
    for name in $names; do
        case "$allowed" in
        *" $name"[[:space:]]*) echo "$program: imports $name" ;;
        *)
            echo "$program: imports $name, which is not a Known DLL: load it from the system directory"
            status=1
            ;;
        esac
    done
done
exit $status
