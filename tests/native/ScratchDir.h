/*
 * Makes a uniquely named folder under the system's temporary folder when constructed, and deletes
 * that folder's whole tree when destroyed, ignoring errors; copying is deleted so that no two
 * objects remove the same folder.
 */
#pragma once
// A scratch folder of the host tests, removed with everything in it.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

class TScratchDir {
public:
    explicit TScratchDir(const std::string &prefix = "native-test") {
        std::random_device random;
        // The process id and a random number keep the folders of concurrent test processes and of
        // several objects apart.
        Path = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(Path);
    }
    TScratchDir(const TScratchDir &) = delete;
    TScratchDir &operator=(const TScratchDir &) = delete;
    ~TScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::filesystem::path Path;
};
