// libFuzzer target: the signature check and the whole setup data reader over arbitrary bytes. The
// program's own exceptions are the expected outcome of damaged input; anything else (a crash, a
// sanitizer report, an escaping std::bad_alloc from a huge allocation) is a finding.
#include "startup/Decompress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TMemoryInputStream in(data, size);
    try {
        if (!CheckSetupSignature(in))
            return 0;
        TSetupData setup;
        ReadEntry(in, setup.Header);
        // Drop some entries, as start-up's version test does, so the parallel removal runs too.
        ReadSetupDataAfterHeader(in, setup, [](uint32_t minVersion, uint32_t) { return (minVersion & 0xFFFF) != 0; });
    } catch (const Exception &) {
    }
    return 0;
}
