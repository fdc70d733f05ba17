#pragma once
// The manifest and the dump name every field and option bit as the format does; one table per
// record type drives both directions.
#include "MkSetup.h"

#include <span>
#include <variant>

struct TNamedValue {
    const char *Name;
    uint32_t Value;
};

enum TFieldKind {
    fkText,    // code page 936 text, UTF-8 in JSON
    fkNumber,  // plain number
    fkHex,     // number shown in hexadecimal (version pairs, colours)
    fkBits,    // option bits: an array of names (and numbers), or a number
    fkEnum,    // one value: a name or a number
    fkRegData, // registry value data: text, a DWORD number, or bytes in hexadecimal
};

template <typename T>
using TMember =
    std::variant<std::string T::*, uint8_t T::*, uint16_t T::*, uint32_t T::*, int32_t T::*, uint64_t T::*>;

template <typename T> struct TField {
    const char *Name;
    TMember<T> Member;
    TFieldKind Kind = fkNumber;
    std::span<const TNamedValue> Names = {};
};

template <typename T> std::span<const TField<T>> RecordFields();

// Reads the fields the object names into record; names of other keys the caller handles itself go
// in extraKeys. An unknown key is an error naming where it was found. Returns the names given.
template <typename T>
std::vector<std::string> ParseRecord(const nlohmann::json &object, T &record, const std::string &where,
                                     std::span<const char *const> extraKeys = {});
template <typename T> nlohmann::ordered_json DumpRecord(const T &record);

inline std::string Indexed(const std::string &name, size_t index) {
    return name + "[" + std::to_string(index) + "]";
}

// A number in JSON, or a text holding one in decimal or with 0x in hexadecimal.
uint64_t ParseNumber(const nlohmann::json &value, const std::string &where);
