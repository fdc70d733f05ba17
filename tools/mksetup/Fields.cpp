/*
 * Maps setup records to and from JSON through one static field table per record type. Each table
 * entry ties a JSON key to a member pointer, a kind and, for option sets and enumerations, a table
 * of names. ParseRecord fills a record from a JSON object and returns the keys it set, and
 * DumpRecord writes every table field back into an ordered object in table order; both dispatch on
 * the member's type through std::visit. Text fields are stored in code page 936 and shown as
 * UTF-8, option bits as lists of names, enumerations as names and hex kinds as 0x-prefixed
 * strings, and registry value data may also appear as ValueDataHex.
 */
#include "Fields.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

using json = nlohmann::json;

// Each name table pairs a JSON name with its numeric value. Bit tables are read by ParseBits and
// DumpBits, and enumeration tables by ParseNamed and DumpEnum.
constexpr TNamedValue HeaderOptions[] = {
    {"Uninstallable", hoUninstallable},
    {"HasAppDir", hoHasAppDir},
    {"DisableDirPage", hoDisableDirPage},
    {"NoDirExistsWarning", hoNoDirExistsWarning},
    {"DisableGroupPage", hoDisableGroupPage},
    {"AllowNoIcons", hoAllowNoIcons},
    {"RestartAlways", hoRestartAlways},
    {"SolidBackground", hoSolidBackground},
    {"AlwaysUninstallIcon", hoAlwaysUninstallIcon},
    {"ReplaceUninstallKey", hoReplaceUninstallKey},
};
constexpr TNamedValue DirOptions[] = {
    {"NeverUninstall", doNeverUninstall},
    {"DeleteAfterInstall", doDeleteAfterInstall},
    {"UninstallAlways", doUninstallAlways},
};
constexpr TNamedValue CopyModes[] = {
    {"CopyNormal", cmCopyNormal},
    {"CopyIfAbsent", cmCopyIfAbsent},
    {"CopyAlways", cmCopyAlways},
    {"CopyKeepNewer", cmCopyKeepNewer},
};
constexpr TNamedValue FileOptions[] = {
    {"ConfirmOverwrite", foConfirmOverwrite},
    {"NeverUninstall", foNeverUninstall},
    {"ReplaceOnRestart", foReplaceOnRestart},
    {"DeleteAfterInstall", foDeleteAfterInstall},
    {"RegisterServer", foRegisterServer},
    {"SharedFile", foSharedFile},
    {"IsReadme", foIsReadme},
    {"IsUninstaller", foIsUninstaller},
    {"CompareTimestamps", foCompareTimestamps},
    {"HasVersionInfo", foHasVersionInfo},
};
constexpr TNamedValue IconOptions[] = {
    {"NeverUninstall", ioNeverUninstall},
    {"RunMinimized", ioRunMinimized},
    {"OnlyIfTargetExists", ioOnlyIfTargetExists},
};
constexpr TNamedValue IniOptions[] = {
    {"CreateKeyIfAbsent", inoCreateKeyIfAbsent},
    {"UninstallDeleteKey", inoUninstallDeleteKey},
    {"UninstallDeleteSection", inoUninstallDeleteSection},
    {"UninstallDeleteSectionIfEmpty", inoUninstallDeleteSectionIfEmpty},
    {"HasValue", inoHasValue},
};
// Each long name and its short form share one value. Both are accepted on input, but DumpEnum
// returns the first match, so output always uses the long form.
constexpr TNamedValue RootKeys[] = {
    {"HKEY_CLASSES_ROOT", 0x80000000},
    {"HKEY_CURRENT_USER", 0x80000001},
    {"HKEY_LOCAL_MACHINE", 0x80000002},
    {"HKCR", 0x80000000},
    {"HKCU", 0x80000001},
    {"HKLM", 0x80000002},
};
constexpr TNamedValue ValueTypes[] = {
    {"None", vtNone},   {"String", vtString}, {"ExpandString", vtExpandString},
    {"DWord", vtDWord}, {"Binary", vtBinary},
};
constexpr TNamedValue RegistryOptions[] = {
    {"CreateValueIfAbsent", roCreateValueIfAbsent},
    {"UninstallDeleteValue", roUninstallDeleteValue},
    {"UninstallClearValue", roUninstallClearValue},
    {"UninstallDeleteKey", roUninstallDeleteKey},
    {"UninstallDeleteKeyIfEmpty", roUninstallDeleteKeyIfEmpty},
};
constexpr TNamedValue DeleteKinds[] = {
    {"DeleteFiles", dkDeleteFiles},
    {"DeleteFilesAndSubdirs", dkDeleteFilesAndSubdirs},
    {"DeleteDirIfEmpty", dkDeleteDirIfEmpty},
};
constexpr TNamedValue RunOptions[] = {{"NoWait", rnNoWait}};

template <typename T> using F = TField<T>;

// Each field table lists a JSON key with its member, kind and name table. Table order sets the key
// order that DumpRecord writes.
const F<TSetupHeader> HeaderFields[] = {
    {"AppName", &TSetupHeader::AppName, fkText},
    {"AppDisplayName", &TSetupHeader::AppDisplayName, fkText},
    {"CornerText", &TSetupHeader::CornerText, fkText},
    {"DefaultDir", &TSetupHeader::DefaultDir, fkText},
    {"DefaultGroup", &TSetupHeader::DefaultGroup, fkText},
    {"UninstallIconTitle", &TSetupHeader::UninstallIconTitle, fkText},
    {"DirEntryCount", &TSetupHeader::DirEntryCount},
    {"FileEntryCount", &TSetupHeader::FileEntryCount},
    {"IconEntryCount", &TSetupHeader::IconEntryCount},
    {"IniEntryCount", &TSetupHeader::IniEntryCount},
    {"RegistryEntryCount", &TSetupHeader::RegistryEntryCount},
    {"InstallDeleteEntryCount", &TSetupHeader::InstallDeleteEntryCount},
    {"UninstallDeleteEntryCount", &TSetupHeader::UninstallDeleteEntryCount},
    {"RunEntryCount", &TSetupHeader::RunEntryCount},
    {"UninstallRunEntryCount", &TSetupHeader::UninstallRunEntryCount},
    {"LicenseTextSize", &TSetupHeader::LicenseTextSize},
    {"InfoBeforeTextSize", &TSetupHeader::InfoBeforeTextSize},
    {"InfoAfterTextSize", &TSetupHeader::InfoAfterTextSize},
    {"MinVersion", &TSetupHeader::MinVersion, fkHex},
    {"LimitVersion", &TSetupHeader::LimitVersion, fkHex},
    {"BackgroundColor", &TSetupHeader::BackgroundColor, fkHex},
    {"Options", &TSetupHeader::Options, fkBits, HeaderOptions},
};
const F<TSetupDirEntry> DirFields[] = {
    {"DirName", &TSetupDirEntry::DirName, fkText},
    {"MinVersion", &TSetupDirEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupDirEntry::LimitVersion, fkHex},
    {"Options", &TSetupDirEntry::Options, fkBits, DirOptions},
};
const F<TSetupFileEntry> FileFields[] = {
    {"DestName", &TSetupFileEntry::DestName, fkText},
    {"FontName", &TSetupFileEntry::FontName, fkText},
    {"MinVersion", &TSetupFileEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupFileEntry::LimitVersion, fkHex},
    {"Timestamp", &TSetupFileEntry::Timestamp},
    {"FileVersionMS", &TSetupFileEntry::FileVersionMS, fkHex},
    {"FileVersionLS", &TSetupFileEntry::FileVersionLS, fkHex},
    {"ExpandedSize", &TSetupFileEntry::ExpandedSize},
    {"CompressedSize", &TSetupFileEntry::CompressedSize},
    {"ContentChecksum", &TSetupFileEntry::ContentChecksum, fkHex},
    {"Attributes", &TSetupFileEntry::Attributes, fkHex},
    {"CopyMode", &TSetupFileEntry::CopyMode, fkEnum, CopyModes},
    {"Options", &TSetupFileEntry::Options, fkBits, FileOptions},
};
const F<TSetupFileLocationEntry> LocationFields[] = {
    {"FirstDisk", &TSetupFileLocationEntry::FirstDisk},
    {"LastDisk", &TSetupFileLocationEntry::LastDisk},
    {"StartOffset", &TSetupFileLocationEntry::StartOffset},
};
const F<TSetupIconEntry> IconFields[] = {
    {"IconName", &TSetupIconEntry::IconName, fkText},
    {"TargetFile", &TSetupIconEntry::TargetFile, fkText},
    {"Parameters", &TSetupIconEntry::Parameters, fkText},
    {"WorkingDir", &TSetupIconEntry::WorkingDir, fkText},
    {"IconFile", &TSetupIconEntry::IconFile, fkText},
    {"MinVersion", &TSetupIconEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupIconEntry::LimitVersion, fkHex},
    {"IconIndex", &TSetupIconEntry::IconIndex},
    {"Options", &TSetupIconEntry::Options, fkBits, IconOptions},
};
const F<TSetupIniEntry> IniFields[] = {
    {"IniFile", &TSetupIniEntry::IniFile, fkText},
    {"Section", &TSetupIniEntry::Section, fkText},
    {"Key", &TSetupIniEntry::Key, fkText},
    {"Value", &TSetupIniEntry::Value, fkText},
    {"MinVersion", &TSetupIniEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupIniEntry::LimitVersion, fkHex},
    {"Options", &TSetupIniEntry::Options, fkBits, IniOptions},
};
// ValueData has its own kind so that it can be given as a number, as text or, through
// ValueDataHex, as raw bytes.
const F<TSetupRegistryEntry> RegistryFields[] = {
    {"Subkey", &TSetupRegistryEntry::Subkey, fkText},
    {"ValueName", &TSetupRegistryEntry::ValueName, fkText},
    {"ValueData", &TSetupRegistryEntry::ValueData, fkRegData},
    {"MinVersion", &TSetupRegistryEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupRegistryEntry::LimitVersion, fkHex},
    {"RootKey", &TSetupRegistryEntry::RootKey, fkEnum, RootKeys},
    {"ValueType", &TSetupRegistryEntry::ValueType, fkEnum, ValueTypes},
    {"Options", &TSetupRegistryEntry::Options, fkBits, RegistryOptions},
};
const F<TSetupDeleteEntry> DeleteFields[] = {
    {"DeletePath", &TSetupDeleteEntry::DeletePath, fkText},
    {"MinVersion", &TSetupDeleteEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupDeleteEntry::LimitVersion, fkHex},
    {"DeleteKind", &TSetupDeleteEntry::DeleteKind, fkEnum, DeleteKinds},
};
const F<TSetupRunEntry> RunFields[] = {
    {"Filename", &TSetupRunEntry::Filename, fkText},
    {"Parameters", &TSetupRunEntry::Parameters, fkText},
    {"WorkingDir", &TSetupRunEntry::WorkingDir, fkText},
    {"MinVersion", &TSetupRunEntry::MinVersion, fkHex},
    {"LimitVersion", &TSetupRunEntry::LimitVersion, fkHex},
    {"Options", &TSetupRunEntry::Options, fkBits, RunOptions},
};

// Searches linearly and returns the first entry with this name, or nullptr when there is none.
const TNamedValue *FindName(std::span<const TNamedValue> names, const std::string &name) {
    for (const TNamedValue &n : names)
        if (name == n.Name)
            return &n;
    return nullptr;
}

// Accepts a name from the table or a number. A string that is not a name is read as a number only
// when it starts with a digit, so "0x10" gives 16 while "Foo" or an empty string is rejected as an
// unknown name.
uint32_t ParseNamed(const json &value, std::span<const TNamedValue> names, const std::string &where) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (const TNamedValue *n = FindName(names, text))
            return n->Value;
        if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0]))))
            throw Exception(where + ": unknown name \"" + text + "\"");
    }
    const uint64_t v = ParseNumber(value, where);
    // ParseNumber yields 64 bits, so a JSON -1 arrives as 2^64-1 and is rejected here.
    if (v > std::numeric_limits<uint32_t>::max())
        throw Exception(where + ": value out of range");
    return static_cast<uint32_t>(v);
}

// A non-array is taken as the whole mask. An array is ORed item by item, each item a name or a
// number, so ["A", 8] and repeated names both work and an empty array gives 0.
uint64_t ParseBits(const json &value, std::span<const TNamedValue> names, const std::string &where) {
    if (!value.is_array())
        return ParseNumber(value, where);
    uint64_t bits = 0;
    for (const json &item : value)
        bits |= ParseNamed(item, names, where);
    return bits;
}

// Lists the name of each table entry that shares a bit with the mask, clearing that entry's bits
// so they are not named twice, then appends any leftover bits as one number. With A=1 and B=4, the
// mask 0xD gives ["A", "B", 8], which ParseBits reads back to the same mask.
nlohmann::ordered_json DumpBits(uint32_t bits, std::span<const TNamedValue> names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TNamedValue &n : names)
        if (bits & n.Value) {
            list.push_back(n.Name);
            bits &= ~n.Value;
        }
    if (bits != 0)
        list.push_back(bits);
    return list;
}

// Returns the first name whose value matches exactly, otherwise the raw number, which ParseNamed
// also accepts.
nlohmann::ordered_json DumpEnum(uint32_t value, std::span<const TNamedValue> names) {
    for (const TNamedValue &n : names)
        if (n.Value == value)
            return n.Name;
    return value;
}

// Reads pairs of hex digits as bytes, high digit first, skipping spaces anywhere. pending holds
// the first digit of a pair, or -1 between pairs. For example, "0a ff" gives the bytes 0x0A and
// 0xFF, and an empty string gives no bytes.
std::string ParseHexBytes(const std::string &hex, const std::string &where) {
    std::string bytes;
    int pending = -1;
    for (const char c : hex) {
        if (c == ' ')
            continue;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0)
            throw Exception(where + ": not a hexadecimal byte string");
        if (pending < 0) {
            pending = digit;
        } else {
            bytes += static_cast<char>(pending * 16 + digit);
            pending = -1;
        }
    }
    if (pending >= 0)
        throw Exception(where + ": odd number of hexadecimal digits");
    return bytes;
}

// Writes two lowercase hex digits per byte with no separator, the form ParseHexBytes reads back.
std::string HexBytes(const std::string &bytes) {
    std::string hex;
    for (const char c : bytes)
        hex += FormatText("%02x", static_cast<uint8_t>(c));
    return hex;
}

// Pads to at least eight digits, so 0x1234 becomes "0x00001234", which ParseNumber reads back
// through its hex prefix.
std::string HexNumber(uint64_t v) {
    return FormatText("0x%08llx", static_cast<unsigned long long>(v));
}

} // namespace

// Accepts a JSON integer, or a string holding a decimal number or a 0x-prefixed hex number.
// Anything else, including fractions and booleans, throws.
uint64_t ParseNumber(const json &value, const std::string &where) {
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer()) {
        // Negative numbers are kept in two's complement of the field's width by the caller.
        return static_cast<uint64_t>(value.get<int64_t>());
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        size_t used = 0;
        try {
            // The prefix needs at least one digit after it. "0x" alone falls through to decimal
            // parsing, stops after the 0 and is rejected.
            const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            const uint64_t v = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
            // The whole text must be used, so "12a" stops after two characters and is rejected.
            // When stoull throws because there are no digits or the value overflows, the exception
            // is swallowed and leads to the same error.
            if (used == (hex ? text.size() - 2 : text.size()))
                return v;
        } catch (const std::exception &) {
        }
    }
    throw Exception(where + ": not a number: " + value.dump());
}

// Each specialization hands out its static table as a span, so ParseRecord and DumpRecord work for
// any record type that has one.
template <> std::span<const TField<TSetupHeader>> RecordFields() {
    return HeaderFields;
}
template <> std::span<const TField<TSetupDirEntry>> RecordFields() {
    return DirFields;
}
template <> std::span<const TField<TSetupFileEntry>> RecordFields() {
    return FileFields;
}
template <> std::span<const TField<TSetupFileLocationEntry>> RecordFields() {
    return LocationFields;
}
template <> std::span<const TField<TSetupIconEntry>> RecordFields() {
    return IconFields;
}
template <> std::span<const TField<TSetupIniEntry>> RecordFields() {
    return IniFields;
}
template <> std::span<const TField<TSetupRegistryEntry>> RecordFields() {
    return RegistryFields;
}
template <> std::span<const TField<TSetupDeleteEntry>> RecordFields() {
    return DeleteFields;
}
template <> std::span<const TField<TSetupRunEntry>> RecordFields() {
    return RunFields;
}

// Unknown keys throw unless the key is ValueDataHex on a registry entry or is listed in extraKeys.
// Extra keys are skipped and not returned, leaving them to the caller. The result lists only the
// keys that set a field, in the order items() visits them.
template <typename T>
std::vector<std::string> ParseRecord(const json &object, T &record, const std::string &where,
                                     std::span<const char *const> extraKeys) {
    if (!object.is_object())
        throw Exception(where + ": expected an object");
    std::vector<std::string> given;
    for (const auto &[key, value] : object.items()) {
        const std::string at = where + "." + key;
        const auto fields = RecordFields<T>();
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const TField<T> &f) { return key == f.Name; });
        if (field == fields.end()) {
            if constexpr (std::is_same_v<T, TSetupRegistryEntry>) {
                if (key == "ValueDataHex")
                    continue;
            }
            if (std::find_if(extraKeys.begin(), extraKeys.end(), [&](const char *k) { return key == k; }) ==
                extraKeys.end())
                throw Exception(where + ": unknown field \"" + key + "\"");
            continue;
        }
        given.push_back(key);
        std::visit(
            [&](auto member) {
                // slot refers to the member named by the field, so the assignments below write
                // straight into record.
                auto &slot = record.*member;
                using V = std::remove_reference_t<decltype(slot)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    // A number given for registry data is stored as four bytes through PutLE32.
                    if (field->Kind == fkRegData && value.is_number()) {
                        uint8_t dword[4];
                        PutLE32(dword, static_cast<uint32_t>(ParseNumber(value, at)));
                        slot.assign(reinterpret_cast<const char *>(dword), 4);
                    } else if (!value.is_string()) {
                        throw Exception(at + ": expected a text");
                    } else {
                        // Conversion to code page 936 throws if any character cannot be written
                        // there.
                        slot = Utf8ToCodePage936(value.template get<std::string>());
                    }
                } else {
                    uint64_t v;
                    if (field->Kind == fkBits)
                        v = ParseBits(value, field->Names, at);
                    else if (field->Kind == fkEnum)
                        v = ParseNamed(value, field->Names, at);
                    else
                        v = ParseNumber(value, at);
                    // The 64-bit result is read back as signed, so for a 16-bit signed member -5
                    // passes while 70000 or -40000 throws. For an unsigned member, a negative
                    // input arrives as a huge value and fails the check below.
                    if constexpr (std::is_signed_v<V>) {
                        const auto s = static_cast<int64_t>(v);
                        if (s < std::numeric_limits<V>::min() || s > std::numeric_limits<V>::max())
                            throw Exception(at + ": value out of range");
                    } else if (v > std::numeric_limits<V>::max()) {
                        throw Exception(at + ": value out of range");
                    }
                    slot = static_cast<V>(v);
                }
            },
            field->Member);
    }
    // ValueDataHex is read after the loop so that a clash with ValueData can be detected. It is
    // reported as ValueData in the result because it fills that member.
    if constexpr (std::is_same_v<T, TSetupRegistryEntry>) {
        if (object.contains("ValueDataHex")) {
            if (object.contains("ValueData"))
                throw Exception(where + ": give ValueData or ValueDataHex, not both");
            const json &hex = object["ValueDataHex"];
            if (!hex.is_string())
                throw Exception(where + ".ValueDataHex: expected a text");
            record.ValueData = ParseHexBytes(hex.get<std::string>(), where + ".ValueDataHex");
            given.push_back("ValueData");
        }
    }
    return given;
}

template <typename T> nlohmann::ordered_json DumpRecord(const T &record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const TField<T> &field : RecordFields<T>()) {
        std::visit(
            [&](auto member) {
                const auto &slot = record.*member;
                using V = std::remove_cvref_t<decltype(slot)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    // Registry data of DWord or Binary type is written as ValueDataHex rather than
                    // text, so its raw bytes come back unchanged through ParseRecord.
                    if constexpr (std::is_same_v<T, TSetupRegistryEntry>) {
                        if (field.Kind == fkRegData &&
                            (record.ValueType == vtDWord || record.ValueType == vtBinary)) {
                            object["ValueDataHex"] = HexBytes(slot);
                            return;
                        }
                    }
                    // Bytes that do not decode from code page 936 appear as \xNN escapes.
                    object[field.Name] = CodePage936ToUtf8(slot);
                } else if (field.Kind == fkBits) {
                    object[field.Name] = DumpBits(slot, field.Names);
                } else if (field.Kind == fkEnum) {
                    object[field.Name] = DumpEnum(static_cast<uint32_t>(slot), field.Names);
                } else if (field.Kind == fkHex) {
                    object[field.Name] = HexNumber(slot);
                } else {
                    object[field.Name] = slot;
                }
            },
            field.Member);
    }
    return object;
}

// These explicit instantiations give other translation units the ParseRecord and DumpRecord
// definitions for each record type that has a field table.
#define SETUP_FIELDS_INSTANTIATE(T)                                                                          \
    template std::vector<std::string> ParseRecord<T>(const json &, T &, const std::string &,                 \
                                                     std::span<const char *const>);                          \
    template nlohmann::ordered_json DumpRecord<T>(const T &);
SETUP_FIELDS_INSTANTIATE(TSetupHeader)
SETUP_FIELDS_INSTANTIATE(TSetupDirEntry)
SETUP_FIELDS_INSTANTIATE(TSetupFileEntry)
SETUP_FIELDS_INSTANTIATE(TSetupFileLocationEntry)
SETUP_FIELDS_INSTANTIATE(TSetupIconEntry)
SETUP_FIELDS_INSTANTIATE(TSetupIniEntry)
SETUP_FIELDS_INSTANTIATE(TSetupRegistryEntry)
SETUP_FIELDS_INSTANTIATE(TSetupDeleteEntry)
SETUP_FIELDS_INSTANTIATE(TSetupRunEntry)
