#include "undo/Undo.h"

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/DDEInt.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstallLog.h"
#include "common/InstFunc.h"
#include "common/SysDll.h"
#include "common/UserHost.h"
#include "undo/UndoLog.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

std::string TUndoRecord::String(int n) const {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        const auto zero = std::find(Data.begin() + start, Data.end(), '\0');
        if (zero == Data.end())
            return std::string();
        start = static_cast<size_t>(zero - Data.begin()) + 1;
    }
    const auto zero = std::find(Data.begin() + start, Data.end(), '\0');
    return std::string(Data.begin() + start, zero);
}

void TSimpleStringList::Add(const std::string &s) {
    Items.push_back(s);
}

void TSimpleStringList::AddIfDoesntExist(const std::string &s) {
    if (!Contains(s))
        Add(s);
}

void TSimpleStringList::Clear() {
    std::vector<std::string>().swap(Items);
}

bool TSimpleStringList::Contains(const std::string &s) const {
    return std::find(Items.begin(), Items.end(), s) != Items.end();
}

void TUndoChanges::Add(TUndoRecordType recordType, uint32_t param,
                       std::initializer_list<std::string> strings) {
    Add(recordType, param, std::vector<std::string>(strings));
}

void TUndoChanges::Add(TUndoRecordType recordType, uint32_t param, const std::vector<std::string> &strings) {
    std::vector<char> data;
    for (const std::string &s : strings) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back('\0');
    }
    AddRaw(recordType, data.data(), data.size(), param);
}

void TUndoChanges::AddRaw(uint8_t recordType, const void *data, size_t length, uint32_t param) {
    TUndoRecord record;
    record.Param = param;
    record.RecordType = recordType;
    record.DataLength = static_cast<uint16_t>(std::min<size_t>(length, MaxUndoDataLength));
    const char *bytes = static_cast<const char *>(data);
    record.Data.assign(bytes, bytes + length);
    RecordList.push_back(std::move(record));
}

void TUndoChanges::Load(TUndoLogImage &&image) {
    RecordList = std::move(image.Records);
    AppName = std::move(image.AppName);
    AppDir = std::move(image.AppDir);
    AdminInstall = image.AdminInstall;
}

void TUndoChanges::Clear() {
    std::vector<TUndoRecord>().swap(RecordList);
    AppName.clear();
    AppDir.clear();
    AdminInstall = 0;
}

namespace {

// Collects the file's bytes and hands them to WriteFile in large blocks, raising on any failure.
class TBufferedWriter {
public:
    explicit TBufferedWriter(HANDLE file) : File(file), Buffer(new char[BufferSize]) {}
    void Write(const void *data, size_t length) {
        const char *bytes = static_cast<const char *>(data);
        while (length > 0) {
            const size_t part = std::min(length, BufferSize - Used);
            std::memcpy(Buffer.get() + Used, bytes, part);
            Used += part;
            bytes += part;
            length -= part;
            if (Used == BufferSize)
                Flush();
        }
    }
    void Flush() {
        if (Used > 0)
            WriteAllBytes(File, Buffer.get(), Used);
        Used = 0;
    }

private:
    static constexpr size_t BufferSize = 64 * 1024;
    HANDLE File;
    std::unique_ptr<char[]> Buffer;
    size_t Used = 0;
};

} // namespace

void TUndoChanges::SaveToFile(const std::string &fileName) const {
    TFileHandle file(CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        RaiseLastInOutError();

    TUndoLogHeader header{};
    TBufferedWriter writer(file.Get());
    writer.Write(&header, sizeof(header));
    uint32_t count = 0;
    for (const TUndoRecord &record : RecordList) {
        TUndoRecordFileHead head{};
        head.Param = record.Param;
        head.RecordType = record.RecordType;
        head.DataLength = record.DataLength;
        writer.Write(&head, sizeof(head));
        writer.Write(record.Data.data(), record.DataLength);
        ++count;
    }
    writer.Flush();

    std::memcpy(header.Signature, UndoLogSignature, sizeof(header.Signature));
    header.RecordCount = count;
    header.AppNameLength = static_cast<uint8_t>(std::min<size_t>(AppName.size(), sizeof(header.AppName)));
    std::memcpy(header.AppName, AppName.data(), header.AppNameLength);
    std::memcpy(header.AppDir, AppDir.data(), std::min<size_t>(AppDir.size(), sizeof(header.AppDir) - 1));
    header.AdminInstall = AdminInstall;
    if (SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        RaiseLastInOutError();
    WriteAllBytes(file.Get(), &header, sizeof(header));
    // The last buffered bytes may only reach the disk when the file is closed.
    if (!CloseHandle(file.Release()))
        RaiseLastInOutError();
}

namespace {

const char *const FontsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// A root key as recorded (0x80000000 ...) to the handle; the predefined handles are sign-extended.
HKEY RootKeyFromParam(uint32_t param) {
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(param)));
}

// Any failure counts as not unregistered, never as an error; the library is released on every path.
bool UnregisterServer(const std::string &fileName) {
    try {
        const TModule library = LoadDllByFullPath(fileName);
        if (!library)
            return false;
        using TUnregister = HRESULT(STDAPICALLTYPE *)();
        const auto unregister = reinterpret_cast<TUnregister>(
            reinterpret_cast<void *>(GetProcAddress(library.Get(), "DllUnregisterServer")));
        return unregister && SUCCEEDED(unregister());
    } catch (...) {
        return false;
    }
}

class TUndoReplay {
public:
    TUndoReplay(TUndoMode mode, TUndoLeftovers &leftovers) : Mode(mode), Leftovers(leftovers) {}
    TUndoReplay(const TUndoReplay &) = delete;
    TUndoReplay &operator=(const TUndoReplay &) = delete;
    ~TUndoReplay();

    // Failures never stop the replay: they make the answer false, and errors are shown one by one.
    void ProcessGuarded(const TUndoRecord &record);

    bool Answer = true;

private:
    void Process(const TUndoRecord &record);
    void RunProgram(const TUndoRecord &record);
    void DeleteTree(const TUndoRecord &record);
    bool RemoveDirWaiting(const std::string &dir);
    void DeleteFileRecord(const TUndoRecord &record);
    void UndoFileChanges(const TUndoRecord &record, const std::string &target);
    void DeleteFileNotify(const std::string &fileName, bool notify);
    HSZ ProgmanServiceName();
    HCONV ProgmanConversation();
    void GroupItem(const TUndoRecord &record);
    void IniKey(const TUndoRecord &record);
    void IniSection(const TUndoRecord &record);
    void RegKeyTree(const TUndoRecord &record);
    void RegClearValue(const TUndoRecord &record);
    void RegKeyIfEmpty(const TUndoRecord &record);
    void RegValue(const TUndoRecord &record);

    const TUndoMode Mode;
    TUndoLeftovers &Leftovers;
    // Declared before the handles made in it, so that it ends after them.
    TDDE DDE;
    std::unique_ptr<TDDEString> ProgmanName;
    std::unique_ptr<TDDEConversation> Progman;
    TSimpleStringList DirsToNotify;
    TSimpleStringList RemovedDirs;
};

TUndoReplay::~TUndoReplay() {
    RemovedDirs.Clear();
    // Flushed notifications: each returns only after the shell has handled it. A destructor must not
    // throw, and a notification that cannot be sent is not worth more than a stale folder view.
    try {
        for (const std::string &dir : DirsToNotify)
            if (DirExists(dir))
                SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA | SHCNF_FLUSH, dir.c_str(), nullptr);
    } catch (...) {
    }
    DirsToNotify.Clear();
    Progman.reset();
    ProgmanName.reset();
}

void TUndoReplay::ProcessGuarded(const TUndoRecord &record) {
    try {
        Process(record);
    } catch (const EAbort &) {
        Answer = false;
    } catch (const std::exception &error) {
        Answer = false;
        LogError("", error);
        UserHost().Ask(nullptr, std::string(error.what()) + ".", "反安装", MB_OK | MB_ICONERROR);
    }
}

void TUndoReplay::Process(const TUndoRecord &record) {
    switch (record.RecordType) {
    case undoRunProgram:
        RunProgram(record);
        break;
    case undoDeleteTree:
        DeleteTree(record);
        break;
    case undoDeleteFile:
        DeleteFileRecord(record);
        break;
    case undoGroupItem:
        GroupItem(record);
        break;
    case undoIniKey:
        IniKey(record);
        break;
    case undoIniSection:
        IniSection(record);
        break;
    case undoRegKeyTree:
        RegKeyTree(record);
        break;
    case undoRegClearValue:
        RegClearValue(record);
        break;
    case undoRegKeyIfEmpty:
        RegKeyIfEmpty(record);
        break;
    case undoRegValue:
        RegValue(record);
        break;
    default:
        break;
    }
}

void TUndoReplay::RunProgram(const TUndoRecord &record) {
    if (Mode == umRollback)
        return;
    DWORD errorCode = 0;
    if (!InstExec(
            record.String(1), record.String(2), record.String(3), (record.Param & urpNoWait) == 0,
            [] { UserHost().ProcessMessages(); }, errorCode))
        Answer = false;
}

void TUndoReplay::DeleteTree(const TUndoRecord &record) {
    const uint32_t param = record.Param;
    if (Mode == umRollback && (param & udtUninstallOnly))
        return;
    // Not left inside a directory that is about to go.
    SetCurrentDirectoryA(GetWinDir().c_str());
    const std::string path = record.String(1);
    const bool removed = DelTree(
        path, param & udtIsDir, param & udtDeleteFiles, nullptr,
        [this](const std::string &dir, TDelTreeList *) { return RemoveDirWaiting(dir); },
        param & udtDeleteSubdirs);
    if (!removed && Mode == umUninstall && (param & udtIsDir) && DirExists(path))
        Leftovers.Dirs.push_back(path);
    if (removed && (param & udtIsDir) && (param & udtNotifyShell)) {
        SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, path.c_str(), nullptr);
        DirsToNotify.AddIfDoesntExist(RemoveBackslashUnlessRoot(ExtractFilePath(path)));
    }
}

// A subdirectory removed a moment ago may still be on its way out (someone still had it open);
// its parent can only go once it has vanished, so wait for that a little.
bool TUndoReplay::RemoveDirWaiting(const std::string &dir) {
    const std::string prefix = dir + "\\";
    for (int attempt = 0; attempt < 20; ++attempt) {
        const bool pending =
            std::any_of(RemovedDirs.begin(), RemovedDirs.end(), [&](const std::string &removed) {
                if (removed.compare(0, prefix.size(), prefix) != 0)
                    return false;
                WIN32_FIND_DATAA data;
                TFindHandle find(FindFirstFileA(removed.c_str(), &data));
                return find.Valid() && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            });
        if (!pending)
            break;
        Sleep(250);
    }
    if (!RemoveDirectoryA(dir.c_str()))
        return false;
    RemovedDirs.AddIfDoesntExist(dir);
    return true;
}

void TUndoReplay::DeleteFileRecord(const TUndoRecord &record) {
    const uint32_t param = record.Param;
    const std::string fileName = record.String(1);
    if (Mode == umUninstall) {
        if (param & udfSharedFile) {
            if (!DecrementSharedCount(fileName) || !FileExists(fileName))
                return;
            const std::string question = FormatText("系统显示以下的共享文件不在被其他任何程序所使用。您愿意反"
                                                    "安装程序清除这个文件吗?\r\n\r\n%s\r\n\r\n"
                                                    "如果任何程序仍然使用这个文件而它被清除了，那些程序或许不"
                                                    "能完全地运行。如果您不能肯定，请选择“否”。"
                                                    "把文件留在您的系统不会造成任何伤害。",
                                                    fileName.c_str());
            // Unattended, a shared file stays: other programs may still need it.
            const TUnattendedAnswer keep(IDNO);
            if (UserHost().Ask(nullptr, question, "清除共享的文件吗?", MB_YESNO | MB_ICONQUESTION) != IDYES) {
                Leftovers.KeptSharedFiles.push_back(fileName);
                return;
            }
        }
        UndoFileChanges(record, fileName);
        return;
    }

    const std::string tempName = record.String(2);
    const std::string target = tempName.empty() ? fileName : tempName;
    if (param & udfExistedBefore) {
        // The earlier copy stays; only a new copy still waiting for the restart goes.
        if (param & udfSharedFile)
            DecrementSharedCount(fileName);
        if (target != fileName)
            DeleteFileNotify(target, param & udfNotifyShell);
        return;
    }
    if ((param & udfSharedFile) && (!DecrementSharedCount(fileName) || !FileExists(target)))
        return;
    UndoFileChanges(record, target);
}

void TUndoReplay::UndoFileChanges(const TUndoRecord &record, const std::string &target) {
    const uint32_t param = record.Param;
    if ((param & udfRegisteredServer) && target == record.String(1) && !UnregisterServer(target))
        Answer = false;
    if (param & udfFont) {
        const std::string fontName = record.String(3);
        if (!UsingWinNT()) {
            TRegKey key;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, FontsKey, 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS)
                Answer = false;
            else
                RegDeleteValueA(key.Get(), fontName.c_str());
        } else {
            WriteProfileStringA("Fonts", fontName.c_str(), nullptr);
        }
        if (RemoveFontResourceA(record.String(4).c_str()))
            SendNotifyMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }
    DeleteFileNotify(target, param & udfNotifyShell);
}

void TUndoReplay::DeleteFileNotify(const std::string &fileName, bool notify) {
    const std::string ext = ExtractFileExt(fileName);
    if (lstrcmpiA(ext.c_str(), ".HLP") == 0) {
        const std::string stem = fileName.substr(0, fileName.size() - ext.size());
        DeleteFileA((stem + ".GID").c_str());
        DeleteFileA((stem + ".FTS").c_str());
    }
    // Deleting first and asking why only when that fails spares a file-system call per file.
    if (!DeleteFileA(fileName.c_str())) {
        const DWORD error = GetLastError();
        const int attributes = GetPathAttributes(fileName);
        // Not there (or not a file) is no failure: nothing is left to take back.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || attributes == -1 ||
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        // The installation itself may have made the file read-only (an entry's attributes); that must
        // not keep it from going, but a file in use keeps its attributes as they were.
        const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
        if (!readOnly || !SetFileAttributesA(fileName.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) ||
            !DeleteFileA(fileName.c_str())) {
            if (readOnly)
                SetFileAttributesA(fileName.c_str(), attributes);
            Answer = false;
            if (Mode == umUninstall)
                Leftovers.FilesInUse.push_back(fileName);
            return;
        }
    }
    if (notify) {
        SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, fileName.c_str(), nullptr);
        DirsToNotify.AddIfDoesntExist(RemoveBackslashUnlessRoot(ExtractFilePath(fileName)));
    }
}

HSZ TUndoReplay::ProgmanServiceName() {
    if (!ProgmanName)
        ProgmanName = std::make_unique<TDDEString>(DDE, ProgmanService);
    return ProgmanName->Get();
}

HCONV TUndoReplay::ProgmanConversation() {
    if (!Progman)
        Progman = std::make_unique<TDDEConversation>(DDE, ProgmanServiceName(), ProgmanServiceName());
    return Progman->Get();
}

void TUndoReplay::GroupItem(const TUndoRecord &record) {
    // Program Manager is a courtesy: when it cannot be reached or refuses, its groups simply stay.
    try {
        const std::string group = record.String(1);
        const std::string item = record.String(2);
        if (!item.empty()) {
            DDE.Execute(ProgmanConversation(), MakeShowGroupCommand(group) + MakeDeleteItemCommand(item),
                        true);
            return;
        }
        // The request goes on a conversation of its own, with no other one open: Wine's DDEML allows
        // one conversation per service and topic, and its Program Manager answers every transaction
        // after a request on the same conversation with the result of the one before.
        Progman.reset();
        bool isEmpty = false;
        {
            TDDEConversation conversation(DDE, ProgmanServiceName(), ProgmanServiceName());
            TDDEString groupItem(DDE, group);
            TDDEDataAccess reply(DDE, conversation.Get(), groupItem.Get());
            if (!ParseGroupReply(reply.Text(), isEmpty))
                return;
        }
        if (isEmpty)
            DDE.Execute(ProgmanConversation(), MakeDeleteGroupCommand(group), true);
    } catch (const std::exception &) {
    }
}

void TUndoReplay::IniKey(const TUndoRecord &record) {
    const std::string fileName = record.String(1);
    if (fileName.empty())
        WriteProfileStringA(record.String(2).c_str(), record.String(3).c_str(), nullptr);
    else
        WritePrivateProfileStringA(record.String(2).c_str(), record.String(3).c_str(), nullptr,
                                   fileName.c_str());
}

void TUndoReplay::IniSection(const TUndoRecord &record) {
    const std::string fileName = record.String(1);
    const std::string section = record.String(2);
    if (record.Param & uisOnlyIfEmpty) {
        char keys[256] = {};
        if (fileName.empty())
            GetProfileStringA(section.c_str(), nullptr, "", keys, sizeof(keys));
        else
            GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof(keys), fileName.c_str());
        if (keys[0] != '\0')
            return;
    }
    if (fileName.empty())
        WriteProfileStringA(section.c_str(), nullptr, nullptr);
    else
        WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, fileName.c_str());
}

void TUndoReplay::RegKeyTree(const TUndoRecord &record) {
    const HKEY root = RootKeyFromParam(record.Param);
    const std::string subKey = record.String(1);
    {
        TRegKey key;
        if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
            return;
    }
    if (!RegDeleteKeyIncludingSubkeys(root, subKey))
        Answer = false;
}

void TUndoReplay::RegClearValue(const TUndoRecord &record) {
    TRegKey key;
    if (RegOpenKeyExA(RootKeyFromParam(record.Param), record.String(1).c_str(), 0, KEY_SET_VALUE,
                      key.Put()) != ERROR_SUCCESS)
        return;
    if (RegSetValueExA(key.Get(), record.String(2).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(""),
                       1) != ERROR_SUCCESS)
        Answer = false;
}

void TUndoReplay::RegKeyIfEmpty(const TUndoRecord &record) {
    const HKEY root = RootKeyFromParam(record.Param);
    const std::string subKey = record.String(1);
    DWORD subKeys = 0;
    DWORD values = 0;
    {
        TRegKey key;
        if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
            return;
        if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            Answer = false;
            return;
        }
    }
    if (subKeys == 0 && values == 0 && !RegDeleteKeyIncludingSubkeys(root, subKey))
        Answer = false;
}

void TUndoReplay::RegValue(const TUndoRecord &record) {
    TRegKey key;
    if (RegOpenKeyExA(RootKeyFromParam(record.Param), record.String(1).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS, key.Put()) != ERROR_SUCCESS)
        return;
    const std::string name = record.String(2);
    if (RegValueExists(key.Get(), name) && RegDeleteValueA(key.Get(), name.c_str()) != ERROR_SUCCESS)
        Answer = false;
}

} // namespace

namespace {

// One line per record replayed: what it takes back, in the words of its strings.
void LogReplay(TUndoMode mode, const TUndoRecord &record) {
    if (!Logging())
        return;
    static const char *const Names[] = {"运行程序",       "删除目录",    "删除文件",     "删除程序项目",
                                        "删除 INI 键",    "删除 INI 节", "删除注册表键", "清除注册表值",
                                        "删除空注册表键", "删除注册表值"};
    std::string text = FormatText("%s: %s (%u)", mode == umRollback ? "回滚" : "反安装",
                                  record.RecordType < std::size(Names) ? Names[record.RecordType] : "?",
                                  static_cast<unsigned>(record.Param));
    // A registry record's parameter is its root key: named, it reads as the key it takes back.
    const bool registry = record.RecordType >= undoRegKeyTree && record.RecordType <= undoRegValue;
    for (int n = 1; n <= 4 && !record.String(n).empty(); ++n) {
        text.append(1, ' ');
        if (n == 1 && registry)
            text.append(RootKeyNames(RootKeyFromParam(record.Param))).append(1, '\\');
        text.append(record.String(n));
    }
    Log(text);
}

} // namespace

bool TUndoChanges::PerformUndo(TUndoMode mode) {
    // The replay shows boxes and processes messages, so a window message can reach this log while it
    // runs (a second cancel, a close): a second replay is refused, and each record is taken out of
    // the list before it is acted on, so that nothing the handlers do to the list can pull it away.
    if (Replaying)
        throw EAbort();
    Replaying = true;
    struct TReset {
        bool &Flag;
        ~TReset() { Flag = false; }
    } reset{Replaying};
    // Creating the DDE client may fail; the records then stay in the log.
    Leftovers = TUndoLeftovers{};
    TUndoReplay replay(mode, Leftovers);
    const size_t total = RecordList.size();
    while (!RecordList.empty()) {
        const TUndoRecord record = std::move(RecordList.back());
        RecordList.pop_back();
        LogReplay(mode, record);
        replay.ProcessGuarded(record);
        if (OnRecordDone)
            OnRecordDone(total - RecordList.size(), total);
    }
    return replay.Answer;
}
