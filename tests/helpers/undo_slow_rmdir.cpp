// undo_slow_rmdir DIR MS: waits MS milliseconds, then removes the (empty) directory DIR. Stands for
// whatever still holds a directory for a moment after a replay removed it.
#include <windows.h>

#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return RemoveDirectoryA(argv[1]) ? 0 : 1;
}
