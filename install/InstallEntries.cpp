// INI entries and registry entries, each with the undo records its options ask for. A write that
// fails is offered as Abort/Retry/Ignore; the records are added whatever the answer, so that the
// uninstaller still removes what the entry names.
#include "install/Install.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "startup/Main.h"

#include <windows.h>

namespace {

// The instruction shown under every INI or registry failure message.
const char *const RetryIgnoreAbort = "单击“重试”再尝试，“忽略”放弃这个项目，或“中止”取消安装。";

HKEY RootKeyHandle(uint32_t rootKey) {
    // The value is cast to LONG first so that it is sign-extended, matching how the predefined
    // HKEY constants are defined; for example, 0x80000002 becomes the HKEY_LOCAL_MACHINE handle on
    // 64-bit builds as well.
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(rootKey)));
}

// The root's name and the sub key; a root without a name shows as its number.
std::string FullKeyName(uint32_t rootKey, const std::string &subKey) {
    std::string root = RootKeyNames(RootKeyHandle(rootKey));
    if (root.empty())
        root = FormatText("0x%08lX", static_cast<unsigned long>(rootKey));
    return root + "\\" + subKey;
}

// Opens (creating them) the entry's key and its missing parents, and writes its value.
void WriteRegistryEntry(const TSetupRegistryEntry &entry, const std::string &subKey,
                        const std::string &valueName) {
    TRegKey key;
    // Query access is needed for the RegValueExists check below.
    const LONG created = RegCreateKeyExA(
        RootKeyHandle(entry.RootKey), subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS, nullptr, key.Put(), nullptr);
    if (created != ERROR_SUCCESS) {
        LogError("建立注册表键 " + FullKeyName(entry.RootKey, subKey), static_cast<DWORD>(created));
        throw Exception(FormatText("建立注册表键 %s 出错", FullKeyName(entry.RootKey, subKey).c_str()));
    }
    LogFmt("注册表: 键 %s", FullKeyName(entry.RootKey, subKey).c_str());
    // With vtNone only the key is made. With roCreateValueIfAbsent, a value that already exists is
    // left as it is.
    if (entry.ValueType == vtNone ||
        ((entry.Options & roCreateValueIfAbsent) && RegValueExists(key.Get(), valueName)))
        return;
    DWORD type;
    std::string data;
    switch (entry.ValueType) {
    case vtString:
    case vtExpandString:
        // The registry's own %variables% stay for whoever reads the value.
        type = entry.ValueType == vtString ? REG_SZ : REG_EXPAND_SZ;
        data = ExpandConstants(entry.ValueData);
        // The stored size must include the terminator, so "abc" is written as 4 bytes.
        data.push_back('\0');
        break;
    case vtDWord:
        type = REG_DWORD;
        // Takes the first four bytes of the entry's data and pads shorter data with zeros, so two
        // bytes 01 02 become 01 02 00 00.
        data = entry.ValueData.substr(0, 4);
        data.resize(4, '\0');
        break;
    case vtBinary:
        type = REG_BINARY;
        data = entry.ValueData;
        break;
    default:
        // An unknown value type writes nothing and raises no error.
        return;
    }
    const LONG result =
        RegSetValueExA(key.Get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size()));
    if (result == ERROR_SUCCESS) {
        LogFmt("注册表: 值 %s \"%s\"", FullKeyName(entry.RootKey, subKey).c_str(), valueName.c_str());
        return;
    }
    LogError("写入注册表值 " + valueName, static_cast<DWORD>(result));
    // The exception reaches the retry loop in CreateRegistryEntries, which shows its message.
    throw Exception(FormatText("写入注册表键 %s 出错", FullKeyName(entry.RootKey, subKey).c_str()));
}

} // namespace

void TInstaller::CreateIniEntries() {
    for (const TSetupIniEntry &entry : SetupData.IniEntries) {
        const std::string file = ExpandConstants(entry.IniFile);
        const std::string section = ExpandConstants(entry.Section);
        const std::string key = ExpandConstants(entry.Key);
        const std::string value = ExpandConstants(entry.Value);
        // Writes only when there is a key name and a value. With inoCreateKeyIfAbsent, a key
        // already in the section is left unchanged.
        if (!key.empty() && (entry.Options & inoHasValue) &&
            !((entry.Options & inoCreateKeyIfAbsent) && IniKeyExists(section, key, file))) {
            // An empty file name stands for WIN.INI here and in the messages below.
            LogFmt("INI: %s [%s] %s=%s", file.empty() ? "WIN.INI" : file.c_str(), section.c_str(),
                   key.c_str(), value.c_str());
            while (!SetIniString(section, key, value, file)) {
                LogError("INI " + (file.empty() ? std::string("WIN.INI") : file), GetLastError());
                // A true answer ends the retries and leaves the entry unwritten; otherwise the
                // write is tried again.
                if (AbortRetryIgnoreMsgBox(
                        FormatText("在文件 %s 建立 INI 项目出错", file.empty() ? "WIN.INI" : file.c_str()),
                        RetryIgnoreAbort))
                    break;
            }
        }
        if (entry.Options & inoUninstallDeleteSection)
            UndoLog.Add(undoIniSection, 0, {file, section});
        if (entry.Options & inoUninstallDeleteSectionIfEmpty)
            UndoLog.Add(undoIniSection, uisOnlyIfEmpty, {file, section});
        // A key record needs a key name; the section records do not.
        if ((entry.Options & inoUninstallDeleteKey) && !key.empty())
            UndoLog.Add(undoIniKey, 0, {file, section, key});
        ProcessEvents();
    }
    // The step moves the gauge by 1000 once, however many entries there are.
    Progress.AddProgress(1000);
}

void TInstaller::CreateRegistryEntries() {
    for (const TSetupRegistryEntry &entry : SetupData.RegistryEntries) {
        const std::string subKey = ExpandConstants(entry.Subkey);
        const std::string valueName = ExpandConstants(entry.ValueName);
        for (;;) {
            try {
                WriteRegistryEntry(entry, subKey, valueName);
                break;
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &error) {
                // A true answer gives this entry up and goes on to its undo records.
                if (AbortRetryIgnoreMsgBox(error.Message + ".", RetryIgnoreAbort))
                    break;
            }
        }
        // The root key travels as the undo record's parameter.
        const uint32_t root = entry.RootKey;
        if (entry.Options & roUninstallDeleteKey)
            UndoLog.Add(undoRegKeyTree, root, {subKey});
        if (entry.Options & roUninstallDeleteKeyIfEmpty)
            UndoLog.Add(undoRegKeyIfEmpty, root, {subKey});
        if (entry.Options & roUninstallDeleteValue)
            UndoLog.Add(undoRegValue, root, {subKey, valueName});
        if (entry.Options & roUninstallClearValue)
            UndoLog.Add(undoRegClearValue, root, {subKey, valueName});
    }
    Progress.AddProgress(1000);
}
