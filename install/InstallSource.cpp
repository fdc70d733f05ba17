/*
 * Finds disk slice files and streams one file entry's compressed data through the decompressor
 * into a destination handle. A TFileSource opens the slice where the entry starts, or takes over
 * the one kept open in TOpenSlice, and Extract checks the slice header and block marker before
 * running DecompressStream. DecompressStream pulls input through ReadProc, which opens the next
 * slice when the current one runs out, and pushes output through ExtractWriteProc, which refuses
 * anything beyond the expected size. Both callbacks share one TFileExtractState. After a good
 * extraction the open slice goes back to Keep; after a failure the gauge is put back and the
 * exception passes on.
 */
#include "install/InstallSource.h"

#include <cstring>

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "install/Install.h"
#include "install/InstallFiles.h"
#include "install/NewDisk.h"
#include "startup/Main.h"

// Set by FindSliceFilename when the user names a folder, so the next disk's slice is looked for
// there first.
std::string CurSourceDir;

void SourceIsCorrupted() {
    throw Exception("源文件已破损");
}

// For disk 2 the candidates are CurSourceDir\SETUP.2, SourceDir\SETUP.2, then
// CurSourceDir\..\DISK2\SETUP.2 and SourceDir\..\DISK2\SETUP.2 as full paths, and the first that
// exists wins.
std::string FindSliceFilename(uint32_t diskNumber) {
    const std::string name = FormatText("SETUP.%u", diskNumber);
    const std::string alternative = FormatText("..\\DISK%u\\", diskNumber) + name;
    for (const std::string &candidate : {AddBackslash(CurSourceDir) + name, AddBackslash(SourceDir) + name,
                                         ExpandFileName(AddBackslash(CurSourceDir) + alternative),
                                         ExpandFileName(AddBackslash(SourceDir) + alternative)})
        if (FileExists(candidate))
            return candidate;
    // The dialog is reached only when none of the four exists, and it starts from SourceDir.
    std::string path = SourceDir;
    if (!SelectDisk(static_cast<int>(diskNumber), name, path))
        throw EAbort();
    CurSourceDir = path;
    return AddBackslash(path) + name;
}

void CheckSliceHeader(TInputStream &f) {
    char signature[sizeof SliceSignature];
    f.ReadExact(signature, sizeof signature);
    if (std::memcmp(signature, SliceSignature, sizeof signature) != 0)
        SourceIsCorrupted();
    uint8_t size[4];
    f.ReadExact(size, sizeof size);
    // The four bytes are little-endian and must equal the stream's whole size, so a slice that is
    // cut short or has extra bytes is refused.
    if (GetLE32(size) != f.Size())
        SourceIsCorrupted();
}

TFileSource::TFileSource(const std::string &fileName, TOpenSlice &keep) : SourceName(fileName), Keep(keep) {
    // A kept stream whose header was checked when it was opened is moved in. Close then empties
    // Keep in both branches, and Keep gets a slice back only after a good Extract.
    if (keep.Stream && keep.FileName == fileName) {
        Source = std::move(keep.Stream);
        HeaderChecked = true;
    } else {
        Source.emplace(fileName);
    }
    keep.Close();
}

void TFileSource::Extract(TInstaller &installer, const TSetupFileEntry &entry,
                          const TSetupFileLocationEntry &location, HANDLE dest, int64_t &progressed) {
    // A nonzero FileDataOffset means the data lies inside the loader file, which has no slice
    // header.
    const bool loaderMode = FileDataOffset != 0;
    if (!loaderMode && !HeaderChecked)
        CheckSliceHeader(*Source);
    Source->Seek(static_cast<uint64_t>(FileDataOffset) + location.StartOffset);
    char marker[sizeof ZlibBlockMarker];
    Source->ReadExact(marker, sizeof marker);
    if (std::memcmp(marker, ZlibBlockMarker, sizeof marker) != 0)
        SourceIsCorrupted();

    TFileExtractState state;
    state.CurDisk = location.FirstDisk;
    state.LastDisk = location.LastDisk;
    state.BytesLeft = entry.CompressedSize;
    state.ExpectedSize = entry.ExpandedSize;
    // The inner catch turns a zlib data error into the corrupted-source exception. The outer catch
    // takes back every gauge unit ReadProc added, including when a later slice cannot be found.
    try {
        TDecompressResult result;
        try {
            result = DecompressStream(
                [&](uint8_t *buffer, size_t capacity) {
                    return ReadProc(installer, buffer, capacity, state);
                },
                [&](const uint8_t *buffer, size_t count) {
                    return ExtractWriteProc(dest, buffer, count, state);
                });
        } catch (const EZlibDataError &) {
            SourceIsCorrupted();
        }
        if (!result.Completed || state.BytesWritten != entry.ExpandedSize ||
            result.Checksum != entry.ContentChecksum)
            SourceIsCorrupted();
    } catch (...) {
        installer.Progress.AddProgress(-state.Progressed);
        throw;
    }
    // Bytes after the end of the stream are the file's too: the gauge moves by its whole size.
    installer.Progress.AddProgress(state.BytesLeft);
    // Each read subtracts from BytesLeft what it adds to Progressed, so this sum is the entry's
    // CompressedSize.
    progressed = state.Progressed + state.BytesLeft;
    // SourceName may now name a later slice than the first one, if the data ran on into it.
    Keep.FileName = SourceName;
    Keep.Stream = std::move(Source);
}

size_t TFileSource::ReadProc(TInstaller &installer, uint8_t *buffer, size_t requested,
                             TFileExtractState &state) {
    // Once BytesLeft is 0 this returns 0, which DecompressStream takes as the end of input.
    const size_t count = std::min<size_t>(requested, state.BytesLeft);
    size_t want = count;
    while (want > 0) {
        const size_t got = Source->Read(buffer, want);
        state.BytesLeft -= static_cast<uint32_t>(got);
        // A short read means this slice has ended. With a want of 65536 and 20000 got, the other
        // 45536 bytes come from the next slice, read after its header.
        if (got == want)
            break;
        want -= got;
        buffer += got;
        if (state.CurDisk >= state.LastDisk)
            SourceIsCorrupted();
        Source.reset();
        ++state.CurDisk;
        SourceName = FindSliceFilename(state.CurDisk);
        Source.emplace(SourceName);
        CheckSliceHeader(*Source);
    }
    installer.Progress.AddProgress(static_cast<int64_t>(count));
    state.Progressed += static_cast<int64_t>(count);
    // Lets the window respond while a large file is extracted.
    installer.ProcessEvents();
    return count;
}

size_t ExtractWriteProc(HANDLE dest, const uint8_t *buffer, size_t count, TFileExtractState &state) {
    // With 100 expected, 90 written and 20 more offered, 110 exceeds 100, so the source counts as
    // corrupted before anything is written.
    if (state.BytesWritten + static_cast<uint64_t>(count) > state.ExpectedSize)
        SourceIsCorrupted();
    WriteAllBytes(dest, buffer, count);
    state.BytesWritten += static_cast<uint32_t>(count);
    return count;
}
