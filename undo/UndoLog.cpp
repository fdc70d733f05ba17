/*
 * Checks an uninstall log's bytes in the order they appear (signature, header fields, then each
 * record's head and data) and builds a TUndoLogImage only when every check passes. Each check that
 * fails returns at once a TUndoLogCheck naming the fault, the record concerned and the numbers
 * involved. UndoLogFaultText then turns that result into one sentence.
 */
#include "undo/UndoLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

uint32_t Le32(const unsigned char *p) {
    // The last byte is widened before its shift so that a value of 0x80 or more never lands in the
    // sign bit of an int; bytes 01 02 00 00 give 513.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

TUndoLogCheck Fault(TUndoLogFault fault, uint32_t record = 0, uint64_t value = 0, uint64_t found = 0) {
    return TUndoLogCheck{fault, record, value, found};
}

} // namespace

TUndoLogCheck ReadUndoLog(const void *data, size_t size, TUndoLogImage &image) {
    // Emptied first and assigned only at the very end, so every early return leaves the caller
    // with an empty image.
    image = TUndoLogImage{};
    const auto *bytes = static_cast<const unsigned char *>(data);
    // The header is read field by field from the bytes: the file is little-endian and unaligned
    // whatever the machine.
    constexpr size_t HeaderSize = sizeof(TUndoLogHeader);
    // The signature is checked before the length, so a short foreign file is reported as foreign
    // rather than as a short log.
    if (size < sizeof(UndoLogSignature) ||
        std::memcmp(bytes, UndoLogSignature, sizeof(UndoLogSignature)) != 0)
        return Fault(ulfSignature);
    if (size < HeaderSize)
        return Fault(ulfShortHeader, 0, size);
    const uint32_t count = Le32(bytes + offsetof(TUndoLogHeader, RecordCount));
    const uint8_t nameLength = bytes[offsetof(TUndoLogHeader, AppNameLength)];
    // Lengths 0 to 63 are accepted; the name's bytes are taken as they stand, with no terminator
    // needed.
    if (nameLength > sizeof(TUndoLogHeader::AppName))
        return Fault(ulfAppName, 0, nameLength);
    const auto *dirField = reinterpret_cast<const char *>(bytes + offsetof(TUndoLogHeader, AppDir));
    // The directory ends at the first zero within its 260-byte field; without one the header is
    // refused.
    const auto *dirEnd = static_cast<const char *>(std::memchr(dirField, 0, sizeof(TUndoLogHeader::AppDir)));
    if (!dirEnd)
        return Fault(ulfAppDir);
    const uint8_t admin = bytes[offsetof(TUndoLogHeader, AdminInstall)];
    if (admin > 1)
        return Fault(ulfAdminFlag, 0, admin);

    TUndoLogImage read;
    read.AppName.assign(reinterpret_cast<const char *>(bytes + offsetof(TUndoLogHeader, AppName)),
                        nameLength);
    read.AppDir.assign(dirField, dirEnd);
    read.AdminInstall = admin;
    // Never trust the count for the allocation: a record takes at least its head.
    read.Records.reserve(std::min<size_t>(count, (size - HeaderSize) / sizeof(TUndoRecordFileHead)));
    size_t pos = HeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = i + 1;
        // With a count of 3 and a file ending after two records, this gives record 3, value 3,
        // found 2.
        if (pos == size)
            return Fault(ulfMissingRecords, number, count, i);
        if (size - pos < sizeof(TUndoRecordFileHead))
            return Fault(ulfShortRecord, number, size - pos);
        const unsigned char *head = bytes + pos;
        TUndoRecord record;
        record.Param = Le32(head + offsetof(TUndoRecordFileHead, Param));
        record.RecordType = head[offsetof(TUndoRecordFileHead, RecordType)];
        record.DataLength = Le16(head + offsetof(TUndoRecordFileHead, DataLength));
        // Length and type are checked from the head alone, before any data byte is read.
        if (record.DataLength > MaxUndoDataLength)
            return Fault(ulfRecordTooLong, number, record.DataLength);
        if (record.RecordType > undoRegValue)
            return Fault(ulfUnknownType, number, record.RecordType);
        pos += sizeof(TUndoRecordFileHead);
        if (size - pos < record.DataLength)
            return Fault(ulfShortRecord, number, size - pos);
        record.Data.assign(bytes + pos, bytes + pos + record.DataLength);
        pos += record.DataLength;
        read.Records.push_back(std::move(record));
    }
    // With a count of 0, a 340-byte file is sound, while a 341-byte file gives one trailing byte.
    if (pos != size)
        return Fault(ulfTrailingBytes, count, size - pos);
    image = std::move(read);
    return {};
}

// Faults with numbers are formatted into a 256-byte buffer; values outside the enum get the
// default text.
std::string UndoLogFaultText(const TUndoLogCheck &check) {
    char text[256];
    const auto record = static_cast<unsigned>(check.Record);
    const auto value = static_cast<unsigned long long>(check.Value);
    switch (check.Fault) {
    case ulfNone:
        return std::string();
    case ulfShortHeader:
        std::snprintf(text, sizeof text, "文件只有 %llu 字节，比日志头（%u 字节）还短", value,
                      static_cast<unsigned>(sizeof(TUndoLogHeader)));
        break;
    case ulfSignature:
        return "文件开头没有反安装日志的标志，它不是反安装日志文件";
    case ulfAppName:
        std::snprintf(text, sizeof text, "日志头中程序名称的长度 %llu 无效", value);
        break;
    case ulfAppDir:
        return "日志头中的应用程序目录没有结束符";
    case ulfAdminFlag:
        std::snprintf(text, sizeof text, "日志头中的管理员标志 %llu 无效", value);
        break;
    case ulfShortRecord:
        std::snprintf(text, sizeof text, "第 %u 条记录不完整：文件在它结束之前就结束了", record);
        break;
    case ulfMissingRecords:
        std::snprintf(text, sizeof text, "日志头说有 %llu 条记录，但文件只有 %llu 条", value,
                      static_cast<unsigned long long>(check.Found));
        break;
    case ulfRecordTooLong:
        std::snprintf(text, sizeof text, "第 %u 条记录的数据长度 %llu 超过了上限", record, value);
        break;
    case ulfUnknownType:
        std::snprintf(text, sizeof text, "第 %u 条记录的类型 %llu 未知", record, value);
        break;
    case ulfTrailingBytes:
        std::snprintf(text, sizeof text, "最后一条记录之后还有 %llu 字节多余的数据", value);
        break;
    default:
        return "未知的错误";
    }
    return text;
}
