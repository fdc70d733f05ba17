// Prints what the command-line helpers make of the command line this program was started with.
#include <cstdio>

#include "common/CmnFunc2.h"

int main() {
    const int count = NewParamCount();
    std::printf("tail=[%s]\ncount=%d\n", GetCmdTail().c_str(), count);
    for (int i = 0; i <= count + 1; ++i)
        std::printf("%d=[%s]\n", i, NewParamStr(i).c_str());
    std::fflush(stdout);
    return 0;
}
