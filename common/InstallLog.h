#pragma once
// The install log: one line per event, in UTF-8, each with its local time, for whoever has to find
// out afterwards what a run did (an administrator, a deployment tool). Texts are passed as the
// program holds them (code page 936) and converted on the way out. While no log is open, logging
// costs one test and does nothing.
#include <windows.h>

#include <exception>
#include <string>

#include "common/Exceptions.h"
#include "common/Handles.h"

// The open log file for the lifetime of the object; only one at a time. A file that cannot be
// created, and the first line that cannot be written, are reported once through the user host;
// the run goes on without a log.
class TInstallLogFile {
public:
    // append: the lines go after what the file holds (a run in two processes writes one log).
    explicit TInstallLogFile(const std::string &fileName, bool append = false);
    TInstallLogFile(const TInstallLogFile &) = delete;
    TInstallLogFile &operator=(const TInstallLogFile &) = delete;
    ~TInstallLogFile();

    bool Open() const { return File.Valid(); }

private:
    friend void Log(const std::string &text);
    void Write(const std::string &text);
    std::string FileName;
    TFileHandle File;
};

bool Logging();
void Log(const std::string &text);
void LogFmt(const char *format, ...) SETUP_PRINTF_FORMAT(1, 2);
// An error: the text, and for a failed system call its code and the system's text for it.
void LogError(const std::string &context, DWORD systemError);
void LogError(const std::string &context, const std::exception &error);

// Code page 936 (the program's texts) to UTF-8.
std::string LogTextToUtf8(const std::string &text);
