#include "uninstall/UninstallLog.h"

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "common/RunSwitches.h"
#include "undo/UndoLog.h"

#include <windows.h>

#include <algorithm>

namespace {

// A log of many thousand records stays far below this; a larger file is not one of ours.
constexpr LONGLONG MaxLogSize = 64 * 1024 * 1024;

void Refuse(const std::string &text) {
    MsgBox(text, "反安装", mkError, MB_OK);
}

void RefuseDamaged(const std::string &logFile, const std::string &fault) {
    Refuse(FormatText("反安装日志文件已损坏，不能反安装:\r\n\r\n%s\r\n\r\n%s。\r\n\r\n您的计算机没有被更改。",
                      logFile.c_str(), fault.c_str()));
}

} // namespace

std::string LogFileFor(const std::string &exeFile) {
    const std::string ext = ExtractFileExt(exeFile);
    return exeFile.substr(0, exeFile.size() - ext.size()) + ".dat";
}

bool TLogMutex::Create(const std::string &logFile) {
    // Named by the log's full path in capitals; a mutex name may not hold backslashes.
    std::string name = logFile;
    CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
    std::replace(name.begin(), name.end(), '\\', '/');
    Mutex.Reset(CreateMutexA(nullptr, FALSE, ("SetupUninstallLog:" + name).c_str()));
    if (!Mutex)
        throw Exception(FormatText("CreateMutex failed; code %lu", GetLastError()));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Mutex.Reset();
        return false;
    }
    return true;
}

int LoadCheckedLog(const std::string &logFile, TUndoChanges &log) {
    // Read through the handle whose access list is checked, so that the file cannot be swapped in
    // between; no one may write it meanwhile.
    const TFileHandle file(CreateFileA(logFile.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            Refuse(
                FormatText("找不到反安装日志文件:\r\n\r\n%s\r\n\r\n没有它不能反安装。您的计算机没有被更改。",
                           logFile.c_str()));
        else
            Refuse(FormatText("不能打开反安装日志文件:\r\n\r\n%s\r\n\r\n%s。您的计算机没有被更改。",
                              logFile.c_str(), SysErrorMessage(error).c_str()));
        return ecSetupDataMissing;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > MaxLogSize) {
        RefuseDamaged(logFile, "文件太大，不是反安装日志文件");
        return ecSetupDataDamaged;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size())) {
        Refuse(FormatText("不能读取反安装日志文件:\r\n\r\n%s\r\n\r\n%s。您的计算机没有被更改。",
                          logFile.c_str(), SysErrorMessage(GetLastError()).c_str()));
        return ecSetupDataDamaged;
    }
    TUndoLogImage image;
    const TUndoLogCheck check = ReadUndoLog(bytes.data(), bytes.size(), image);
    if (check.Fault != ulfNone) {
        RefuseDamaged(logFile, UndoLogFaultText(check));
        return ecSetupDataDamaged;
    }
    const bool admin = IsAdminLoggedOn();
    if (image.AdminInstall && !admin) {
        Refuse(FormatText(
            "%s 是以管理员权限安装的，反安装也需要管理员权限。\r\n\r\n请以管理员身份运行反安装程序。"
            "您的计算机没有被更改。",
            image.AppName.c_str()));
        return ecFailed;
    }
    // An administrator's uninstaller deletes, changes the registry and starts programs as the log
    // says: a log that others may change could make it do anything.
    if (admin && UsingWinNT() && OthersMayChange(file.Get())) {
        Refuse(
            FormatText("除管理员以外的用户也可以更改反安装日志文件:\r\n\r\n%s\r\n\r\n以管理员权限按照这样的"
                       "文件反安装并不安全，反安装程序拒绝执行。您的计算机没有被更改。",
                       logFile.c_str()));
        return ecFailed;
    }
    log.Load(std::move(image));
    return ecSuccess;
}
