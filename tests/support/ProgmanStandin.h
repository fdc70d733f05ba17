#pragma once
// Runs the stand-in Program Manager (progman_standin.exe) for the lifetime of an object and reads back
// the commands it received.
#include "common/Handles.h"

#include <string>
#include <utility>
#include <vector>

struct TProgmanStandinOptions {
    std::vector<std::pair<std::string, int>> Groups; // existing groups and their item counts
    std::string Refuse;                              // refuse every command containing this text
    bool Hang = false;                               // answer nothing within a client's time-out
};

class TProgmanStandin {
public:
    // Starts the server and returns once it serves "PROGMAN"; raises std::runtime_error otherwise.
    explicit TProgmanStandin(const TProgmanStandinOptions &options = {});
    ~TProgmanStandin();
    TProgmanStandin(const TProgmanStandin &) = delete;
    TProgmanStandin &operator=(const TProgmanStandin &) = delete;

    // Ends the server (waiting for it to go); afterwards clients reach whatever served before.
    void Stop();
    // Every execute transaction's data so far, in order, each with its terminating zero byte.
    std::vector<std::string> Commands() const;
    // How many conversations clients have opened so far.
    size_t Connections() const;

private:
    std::string LogFile;
    TKernelHandle StopEvent;
    TKernelHandle Process;
};
