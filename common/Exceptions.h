#pragma once
// The program's error model: every failure travels as an exception that carries the message text
// the user will see (ANSI, code page 936). Shared by the Windows program and the host-native tools.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char *what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// The silent abort: ends an operation without a message; no handler ever shows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// A failed file operation; ErrorCode is the system's error code (or 38 for a read past the end).
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// A text that is not what a conversion expects, e.g. a command-line offset that is not a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

inline EInOutError ReadBeyondEndOfFile() {
    return EInOutError("Read beyond end of file", 38);
}

// printf-style formatting into a std::string (texts stay in the ANSI code page). On mingw the C++
// runtime formats with its C99 printf, so the compiler is told to check the GNU formats (%zu, %lld).
#if defined(__MINGW32__) && !defined(__clang__)
#define SETUP_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define SETUP_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

inline std::string FormatTextV(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    return result;
}

inline std::string FormatText(const char *format, ...) SETUP_PRINTF_FORMAT(1, 2);
inline std::string FormatText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatTextV(format, args);
    va_end(args);
    return result;
}
