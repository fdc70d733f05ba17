// Runs RestartReplace(argv[1], argv[2]) in a process the tests start as a Windows 95 program, and
// prints the platform it saw and the outcome.
#include <cstdio>

#include "common/CmnFunc2.h"
#include "common/InstFunc.h"

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    std::printf("nt=%d\n", UsingWinNT() ? 1 : 0);
    try {
        RestartReplace(argv[1], argv[2]);
        std::printf("ok\n");
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
    return 0;
}
