#include "common/InstallLog.h"

#include <cstdarg>

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/UserHost.h"

namespace {

TInstallLogFile *CurrentLog = nullptr;

// The program's own texts are compiled to code page 936, and so are the texts of the setup data.
constexpr UINT LogCodePage = 936;

std::string TimeStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatText("%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                      now.wMinute, now.wSecond, now.wMilliseconds);
}

// Line breaks inside a text (a question, an error) would split one event over several lines: each
// run of them becomes one separator.
std::string OneLine(const std::string &text) {
    std::string line;
    line.reserve(text.size());
    bool inBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inBreak)
                line += " | ";
            inBreak = true;
        } else {
            line += c;
            inBreak = false;
        }
    }
    return line;
}

void ReportLogFailure(const std::string &fileName, DWORD error) {
    // Nothing is to stop because of the log; the message says so.
    UserHost().Ask(nullptr,
                   FormatText("安装日志文件 \"%s\" 不能写入 (错误 %lu: %s)。安装继续进行，但不记录日志。",
                              fileName.c_str(), error, SysErrorMessage(error).c_str()),
                   "安装", MB_OK | MB_ICONWARNING);
}

} // namespace

std::string LogTextToUtf8(const std::string &text) {
    if (text.empty())
        return text;
    const int wideLength =
        MultiByteToWideChar(LogCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0)
        return text;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(LogCodePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

TInstallLogFile::TInstallLogFile(const std::string &fileName, bool append) : FileName(fileName) {
    // Shared for reading, so that a deployment tool can follow the log while the run goes on.
    File.Reset(CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (File && append && SetFilePointer(File.Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
        File.Reset();
    if (!File) {
        ReportLogFailure(fileName, GetLastError());
        return;
    }
    CurrentLog = this;
}

TInstallLogFile::~TInstallLogFile() {
    if (CurrentLog == this)
        CurrentLog = nullptr;
}

void TInstallLogFile::Write(const std::string &text) {
    const std::string line = TimeStamp() + LogTextToUtf8(OneLine(text)) + "\r\n";
    DWORD written = 0;
    if (WriteFile(File.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
        written == line.size())
        return;
    const DWORD error = GetLastError();
    // Reported once: the log ends here, the installation does not.
    CurrentLog = nullptr;
    File.Reset();
    ReportLogFailure(FileName, error);
}

bool Logging() {
    return CurrentLog != nullptr;
}

void Log(const std::string &text) {
    if (CurrentLog)
        CurrentLog->Write(text);
}

void LogFmt(const char *format, ...) {
    if (!CurrentLog)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    Log(text);
}

void LogError(const std::string &context, DWORD systemError) {
    if (CurrentLog)
        Log(FormatText("错误: %s (系统错误 %lu: %s)", context.c_str(), systemError,
                       SysErrorMessage(systemError).c_str()));
}

void LogError(const std::string &context, const std::exception &error) {
    if (!CurrentLog)
        return;
    const std::string prefix = context.empty() ? std::string() : context + ": ";
    if (const auto *io = dynamic_cast<const EInOutError *>(&error))
        LogError(prefix + io->Message, static_cast<DWORD>(io->ErrorCode));
    else
        Log("错误: " + prefix + error.what());
}
