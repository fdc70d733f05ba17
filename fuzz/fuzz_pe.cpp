// libFuzzer target: the program-file reader over arbitrary bytes: the headers, the version resource
// and the one-file trailer with its checksum. None of them may read outside the input, whatever the
// offsets and counts in it say. Seed it with real program files (scripts/test.sh uses the test
// fixture's 32- and 64-bit files and a one-file setup).
#include "startup/PeFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TMemoryInputStream in(data, size);
    ReadPeLayout(in);
    ReadPeFileVersion(in);
    TOneFileTrailer trailer;
    FindOneFileData(in, trailer);
    return 0;
}
