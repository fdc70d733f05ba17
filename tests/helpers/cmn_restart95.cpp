// Runs RestartReplace(argv[1], argv[2]) in a process the tests start as a Windows 95 program, and
// prints the platform it saw and the outcome. An optional third argument is the start number of the
// first unique name drawn (SetNextUniqueNameStart), so that a test knows the name of the new copy.
#include <cstdio>
#include <cstdlib>

#include "common/CmnFunc2.h"
#include "common/InstFunc.h"

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4)
        return 2;
    std::printf("nt=%d\n", UsingWinNT() ? 1 : 0);
    if (argc == 4)
        SetNextUniqueNameStart(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    try {
        RestartReplace(argv[1], argv[2]);
        std::printf("ok\n");
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
    return 0;
}
