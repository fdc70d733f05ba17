#pragma once
// Shell links, and COM for the program's main thread, which the shell's link object needs.
#include <cstdint>
#include <string>

#include "common/Handles.h"

// COM for the thread that creates it, until it is destroyed; the program entry holds one for the whole
// run. Raises "联合初始化失败" when COM cannot be initialised.
class TComInitialization {
public:
    TComInitialization();

private:
    TCoInitScope Scope;
};

// Writes the shell link linkFile. The working directory and the icon are set only when given; a
// minimized link starts its program minimized. Raises when the link object cannot be made or saved.
void CreateShellLink(const std::string &linkFile, const std::string &description,
                     const std::string &targetFile, const std::string &parameters,
                     const std::string &workingDir, const std::string &iconFile, int32_t iconIndex,
                     bool runMinimized);
