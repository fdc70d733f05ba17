/*
 * Implements DecodeFixed and EncodeFixed for every setup record from one field list per record.
 * SETUP_RECORD_FIXED turns that list into a visitor that applies either TFixedReader or
 * TFixedWriter to each field in turn, so reading and writing always walk the same order. Each
 * functor picks the field's width from its C++ type and advances its own cursor. A static_assert
 * adds up the listed types' sizes and stops the build when the sum differs from FixedSize. The
 * caller must supply at least FixedSize bytes, because neither functor checks bounds.
 */
#include "startup/Struct.h"

#include <tuple>
#include <utility>

// Each record's fixed fields in file order; one table per record drives both directions, so the
// offsets can only be written down once.
namespace {

// Reads consecutive little-endian fields from the cursor; overload resolution on the field's type
// decides how many bytes each field takes.
class TFixedReader {
public:
    explicit TFixedReader(const uint8_t *p) : P(p) {}
    void operator()(uint8_t &v) { v = *P++; }
    void operator()(uint16_t &v) { v = GetLE16(P), P += 2; }
    void operator()(uint32_t &v) { v = GetLE32(P), P += 4; }
    // The four bytes are read unsigned and then converted, so FF FF FF FF yields -1.
    void operator()(int32_t &v) { v = static_cast<int32_t>(GetLE32(P)), P += 4; }
    void operator()(uint64_t &v) { v = GetLE64(P), P += 8; }

private:
    const uint8_t *P;
};

// Mirrors TFixedReader field for field, so a decode after an encode gives back the same values.
class TFixedWriter {
public:
    explicit TFixedWriter(uint8_t *p) : P(p) {}
    void operator()(uint8_t v) { *P++ = v; }
    void operator()(uint16_t v) { PutLE16(P, v), P += 2; }
    void operator()(uint32_t v) { PutLE32(P, v), P += 4; }
    void operator()(int32_t v) { PutLE32(P, static_cast<uint32_t>(v)), P += 4; }
    void operator()(uint64_t v) { PutLE64(P, v), P += 8; }

private:
    uint8_t *P;
};

// The fields' sizes added up, so the compiler can check them against each record's FixedSize.
template <typename TTuple> struct TFieldSizes;
// The trailing 0 lets an empty pack sum to 0. For example, TSetupFileLocationEntry's three
// uint32_t fields give 12, its FixedSize.
template <typename... T> struct TFieldSizes<std::tuple<T...>> {
    static constexpr size_t Size = (sizeof(T) + ... + 0);
};

// The comma fold calls the visitor on each field from left to right, in the order the macro lists
// them.
template <typename TVisitor, typename... TFields> void VisitAll(TVisitor &v, TFields &...fields) {
    (v(fields), ...);
}

} // namespace

// Fields##Record is only declared and is used only inside decltype to obtain the tuple of the
// listed field types. Visit##Record is templated on TRec so that the same list binds to a mutable
// record in DecodeFixed and a const one in EncodeFixed.
#define SETUP_RECORD_FIXED(Record, ...)                                                                      \
    template <typename TRec, typename TVisitor> static void Visit##Record(TRec &r, TVisitor &v) {            \
        VisitAll(v, __VA_ARGS__);                                                                            \
    }                                                                                                        \
    auto Fields##Record(const Record &r)->decltype(std::make_tuple(__VA_ARGS__));                            \
    static_assert(TFieldSizes<decltype(Fields##Record(std::declval<const Record &>()))>::Size ==             \
                      Record::FixedSize,                                                                     \
                  #Record ": the fields do not fill the fixed part exactly");                                \
    void Record::DecodeFixed(const uint8_t *p) {                                                             \
        TFixedReader v(p);                                                                                   \
        Visit##Record(*this, v);                                                                             \
    }                                                                                                        \
    void Record::EncodeFixed(uint8_t *p) const {                                                             \
        TFixedWriter v(p);                                                                                   \
        Visit##Record(*this, v);                                                                             \
    }

// This order is the byte order in SETUP.0, so reordering the list changes the file format. The
// fifteen uint32_t fields and one uint16_t add up to 15×4+2 = 62, which is
// TSetupHeader::FixedSize.
SETUP_RECORD_FIXED(TSetupHeader, r.DirEntryCount, r.FileEntryCount, r.IconEntryCount, r.IniEntryCount,
                   r.RegistryEntryCount, r.InstallDeleteEntryCount, r.UninstallDeleteEntryCount,
                   r.RunEntryCount, r.UninstallRunEntryCount, r.LicenseTextSize, r.InfoBeforeTextSize,
                   r.InfoAfterTextSize, r.MinVersion, r.LimitVersion, r.BackgroundColor, r.Options)
SETUP_RECORD_FIXED(TSetupDirEntry, r.MinVersion, r.LimitVersion, r.Options)
SETUP_RECORD_FIXED(TSetupFileEntry, r.MinVersion, r.LimitVersion, r.Timestamp, r.FileVersionMS,
                   r.FileVersionLS, r.ExpandedSize, r.CompressedSize, r.ContentChecksum, r.Attributes,
                   r.CopyMode, r.Options)
SETUP_RECORD_FIXED(TSetupFileLocationEntry, r.FirstDisk, r.LastDisk, r.StartOffset)
SETUP_RECORD_FIXED(TSetupIconEntry, r.MinVersion, r.LimitVersion, r.IconIndex, r.Options)
SETUP_RECORD_FIXED(TSetupIniEntry, r.MinVersion, r.LimitVersion, r.Options)
SETUP_RECORD_FIXED(TSetupRegistryEntry, r.MinVersion, r.LimitVersion, r.RootKey, r.ValueType, r.Options)
SETUP_RECORD_FIXED(TSetupDeleteEntry, r.MinVersion, r.LimitVersion, r.DeleteKind)
SETUP_RECORD_FIXED(TSetupRunEntry, r.MinVersion, r.LimitVersion, r.Options)
