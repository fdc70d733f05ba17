// The program group and its icons: shell links on Windows 4 and later, Program Manager items before.
// Errors here are shown and end the step, never the installation.
#include "install/Install.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "install/InstFnc2.h"
#include "startup/Main.h"

#include <shlobj.h>
#include <windows.h>

#include <optional>

namespace {

const char *const GroupPrefix = "{group}\\";

std::string ExtractFileName(const std::string &path) {
    const size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? path : path.substr(last + 1);
}

bool FileExistsNotDir(const std::string &path) {
    const int attributes = GetPathAttributes(path);
    return attributes != -1 && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void TInstaller::CreateIcons() {
    const uint16_t options = SetupData.Header.Options;
    const bool makeUninstallIcon =
        (options & hoUninstallable) && ((options & hoAlwaysUninstallIcon) || !State.UninstallRegKeyCreated);
    // Released in reverse order on every way out: the conversation, the service name, the instance.
    std::optional<TDDE> dde;
    std::optional<TDDEString> service;
    std::optional<TDDEConversation> conversation;
    TScopeExit forget([this] {
        IconDDE = nullptr;
        IconConversation = nullptr;
    });
    try {
        if (!UsingWindows4()) {
            dde.emplace();
            service.emplace(*dde, ProgmanService);
            conversation.emplace(*dde, service->Get(), service->Get());
            IconDDE = &*dde;
            IconConversation = conversation->Get();
            dde->Execute(IconConversation, MakeCreateGroupCommand(GroupName), false);
            dde->Execute(IconConversation, MakeShowGroupCommand(GroupName), false);
            UndoLog.Add(undoGroupItem, 0, {GroupName, ""});
        }
        for (const TSetupIconEntry &entry : SetupData.IconEntries) {
            try {
                const std::string target = ExpandConstants(entry.TargetFile);
                if ((entry.Options & ioOnlyIfTargetExists) && !FileExistsNotDir(target))
                    continue;
                CreateAnIcon(entry.IconName, target, ExpandConstants(entry.Parameters),
                             entry.Options & ioNeverUninstall, entry.Options & ioRunMinimized,
                             entry.IconIndex, ExpandConstants(entry.IconFile),
                             ExpandConstants(entry.WorkingDir));
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &error) {
                // The icons after a failed one are not made; the uninstall icon still is.
                LogError("", error);
                UserHost().ReportError(error);
                break;
            }
        }
        if (makeUninstallIcon) {
            const std::string &title = SetupData.Header.UninstallIconTitle;
            CreateAnIcon(GroupPrefix + (title.empty()
                                            ? FormatText("反安装 %s", SetupData.Header.AppName.c_str())
                                            : title),
                         State.UninstallExeFilename, "", false, false, 0, "", "");
        }
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &error) {
        LogError("", error);
        UserHost().ReportError(error);
    }
}

void TInstaller::CreateAnIcon(const std::string &name, const std::string &targetFile,
                              const std::string &parameters, bool neverUninstall, bool runMinimized,
                              int32_t iconIndex, const std::string &iconFile, const std::string &workingDir) {
    if (UsingWindows4()) {
        const std::string path = ExpandConstants(name);
        const std::string linkFile = path + ".lnk";
        CreateDirTree(ExtractFilePath(linkFile),
                      cdNotifyShell | (neverUninstall ? cdNoUninstall : cdRecordExisting));
        CreateShellLink(linkFile, ExtractFileName(path), targetFile, parameters, workingDir, iconFile,
                        iconIndex, runMinimized);
        LogFmt("建立快捷方式: %s -> %s", linkFile.c_str(), targetFile.c_str());
        SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, linkFile.c_str(), nullptr);
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA | SHCNF_FLUSH,
                       RemoveBackslashUnlessRoot(ExtractFilePath(linkFile)).c_str(), nullptr);
        if (!neverUninstall) {
            UndoLog.Add(undoDeleteFile, udfNotifyShell, {linkFile, ""});
            // A link that an older shell turned into a program information file goes as well.
            UndoLog.Add(undoDeleteFile, udfNotifyShell, {path + ".pif", ""});
        }
    } else {
        // Only a prefix at the very start names the group; the item's title is the rest.
        const std::string title = name.compare(0, 8, GroupPrefix) == 0 ? name.substr(8) : name;
        if (!IconDDE)
            throw Exception(FormatText("程序项目 \"%s\" 没有 Program Manager 连接", title.c_str()));
        // An item that is not there yet cannot be replaced: that refusal is expected.
        IconDDE->Execute(IconConversation, MakeReplaceItemCommand(title), true);
        IconDDE->Execute(IconConversation,
                         MakeAddItemCommand(GroupName, {title, targetFile, parameters, iconFile, iconIndex,
                                                        workingDir, runMinimized}),
                         false);
        LogFmt("建立程序项目: %s\\%s -> %s", GroupName.c_str(), title.c_str(), targetFile.c_str());
        if (!neverUninstall)
            UndoLog.Add(undoGroupItem, 0, {GroupName, title});
    }
    Progress.AddProgress(1000);
}
