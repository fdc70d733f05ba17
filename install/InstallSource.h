#pragma once
// Where a file's compressed data comes from: the disk slices SETUP.1, SETUP.2 ... beside the setup
// data, in ..\DISKn folders or on a disk the user is asked for; or the loader file in the /SL form.
// The data of one file may run on across several slices; it is streamed through the decompressor
// straight into the destination, never held whole.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "startup/Decompress.h"
#include "startup/Struct.h"

class TInstaller;

// Where the slice of the current disk was last found; the file step starts it at SourceDir.
extern std::string CurSourceDir;

// Raises "源文件已破损".
[[noreturn]] void SourceIsCorrupted();

// The full path of disk n's slice file: beside the last one found, beside the setup data, or in a
// ..\DISKn folder of either; otherwise the user is asked for the disk (cancelled: the silent abort).
std::string FindSliceFilename(uint32_t diskNumber);

// Checks the slice header at the stream's position: the signature and the file's real size.
void CheckSliceHeader(TInputStream &f);

// What the two callbacks of the decompressor share while one file is extracted.
struct TFileExtractState {
    uint32_t CurDisk = 0;
    uint32_t LastDisk = 0;
    uint32_t BytesLeft = 0;    // compressed bytes not yet handed to the decompressor
    uint32_t ExpectedSize = 0; // the entry's uncompressed size
    uint32_t BytesWritten = 0;
    int64_t Progressed = 0; // gauge units added by this extraction
};

// A slice kept open from one file to the next while the files are installed: files lie one after the
// other in it, so the next one is often already in its buffer. It is open with writers denied, and
// only between files that were extracted without a fault: a question about a file finds the slice
// closed, so the user may put it right.
struct TOpenSlice {
    std::string FileName;
    std::optional<TFileInputStream> Stream;
    void Close() {
        Stream.reset();
        FileName.clear();
    }
};

// The source of one file's data: the slice (or loader file) where it starts, opened for reading with
// writers denied, and the following slices as the data runs on into them. One file is open at a time;
// the slice it ends in is handed back to keep, once the file is complete.
class TFileSource {
public:
    TFileSource(const std::string &fileName, TOpenSlice &keep);
    TFileSource(const TFileSource &) = delete;
    TFileSource &operator=(const TFileSource &) = delete;

    // Streams the entry's data into dest: slice header (unless the /SL form, or a slice kept open that
    // was checked when it was opened), marker, decompression, size and checksum. The gauge moves with
    // every block read, by the entry's compressed size in all; progressed receives how far. A failure
    // puts the gauge back where it was.
    void Extract(TInstaller &installer, const TSetupFileEntry &entry, const TSetupFileLocationEntry &location,
                 HANDLE dest, int64_t &progressed);

private:
    size_t ReadProc(TInstaller &installer, uint8_t *buffer, size_t requested, TFileExtractState &state);
    std::optional<TFileInputStream> Source;
    std::string SourceName;
    bool HeaderChecked = false;
    TOpenSlice &Keep;
};

size_t ExtractWriteProc(HANDLE dest, const uint8_t *buffer, size_t count, TFileExtractState &state);
