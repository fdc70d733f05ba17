/*
 * Creates shell links through the shell's COM link object, and ties COM initialisation to an
 * object's lifetime. TComInitialization raises when its scope member reports a failed
 * initialisation. CreateShellLink makes the link object, fills its fields, then saves it through
 * its IPersistFile interface under a wide-character name. A failure to create, query or save
 * raises with the operation's name and its HRESULT in hexadecimal.
 */
#include "install/InstFnc2.h"

#include "common/Exceptions.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

TComInitialization::TComInitialization() {
    // Scope is built before this body runs, so its Result is already set here.
    if (FAILED(Scope.Result))
        throw Exception("联合初始化失败");
}

namespace {

[[noreturn]] void LinkError(const std::string &linkFile, const char *operation, HRESULT result) {
    throw Exception(FormatText("建立快捷方式 %s 出错: %s (代码: 0x%08lX)", linkFile.c_str(), operation,
                               static_cast<unsigned long>(result)));
}

// Converts through the ANSI code page. n counts the terminating null, which the resize drops
// again; for example "a.lnk" gives n = 6 and five characters. A failed conversion yields an empty
// string.
std::wstring WideText(const std::string &text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

} // namespace

void CreateShellLink(const std::string &linkFile, const std::string &description,
                     const std::string &targetFile, const std::string &parameters,
                     const std::string &workingDir, const std::string &iconFile, int32_t iconIndex,
                     bool runMinimized) {
    TComPtr<IShellLinkA> link;
    HRESULT result =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid());
    if (FAILED(result))
        LinkError(linkFile, "CoCreateInstance", result);
    // A setter that fails leaves its field empty; the link is still worth having.
    link->SetPath(targetFile.c_str());
    link->SetArguments(parameters.c_str());
    if (!workingDir.empty())
        link->SetWorkingDirectory(workingDir.c_str());
    if (!iconFile.empty())
        link->SetIconLocation(iconFile.c_str(), iconIndex);
    link->SetDescription(description.c_str());
    if (runMinimized)
        link->SetShowCmd(SW_SHOWMINNOACTIVE);
    TComPtr<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    if (FAILED(result))
        LinkError(linkFile, "QueryInterface(IPersistFile)", result);
    result = file->Save(WideText(linkFile).c_str(), TRUE);
    if (FAILED(result))
        LinkError(linkFile, "IPersistFile::Save", result);
}
