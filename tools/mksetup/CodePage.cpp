/*
 * Converts text between UTF-8 and code page 936 in both directions. On Windows it uses the
 * MultiByteToWideChar/WideCharToMultiByte pair, and on other platforms it uses iconv. Each
 * platform supplies the same two helpers, ToCodePage936 and FromCodePage936, which return false
 * instead of throwing when the input does not convert exactly. Utf8ToCodePage936 throws on such
 * input, while CodePage936ToUtf8 falls back to converting piece by piece and escaping what it
 * cannot decode.
 */
#include "MkSetup.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>

namespace {

// Renders a byte as a backslash, x and two uppercase hex digits, so 0xA1 becomes the four
// characters \xA1.
std::string HexByte(uint8_t b) {
    return FormatText("\\x%02X", b);
}

#ifdef _WIN32

// Decodes into UTF-16 with a sizing call followed by a filling call. A failed sizing call returns
// the one-character string L"\xFFFF", which Convert treats as failure.
std::wstring ToWide(unsigned codePage, const std::string &text, DWORD flags) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return L"\xFFFF";
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Converts one piece; false when some character has no exact counterpart.
bool Convert(unsigned fromPage, unsigned toPage, const std::string &text, std::string &out) {
    if (text.empty()) {
        out.clear();
        return true;
    }
    const std::wstring wide = ToWide(fromPage, text, MB_ERR_INVALID_CHARS);
    if (wide == L"\xFFFF")
        return false;
    BOOL usedDefault = FALSE;
    // WideCharToMultiByte needs a null used-default pointer and no WC_NO_BEST_FIT_CHARS when the
    // target is CP_UTF8, so both are set only for other targets. For those targets, usedDefault
    // turning TRUE means a character had to be replaced, and the conversion then counts as failed.
    BOOL *usedDefaultArg = toPage == CP_UTF8 ? nullptr : &usedDefault;
    const DWORD flags = toPage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(toPage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, usedDefaultArg);
    if (n <= 0 || usedDefault)
        return false;
    // The sizing call has already checked the text, so the filling call's result is not examined.
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(toPage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return true;
}

bool ToCodePage936(const std::string &text, std::string &out) {
    return Convert(CP_UTF8, 936, text, out);
}
bool FromCodePage936(const std::string &text, std::string &out) {
    return Convert(936, CP_UTF8, text, out);
}

#else

class TIconv {
public:
    // iconv_open fails for an unsupported pair of encodings, and the constructor then throws, so a
    // constructed object holds an open handle.
    TIconv(const char *to, const char *from) : Handle(iconv_open(to, from)) {
        if (Handle == reinterpret_cast<iconv_t>(-1))
            throw Exception(FormatText("iconv cannot convert from %s to %s", from, to));
    }
    // Copying is disabled because the destructor closes the handle, and two copies would close it
    // twice.
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    ~TIconv() { iconv_close(Handle); }

    bool Convert(const std::string &text, std::string &out) {
        // Resets any conversion state left from an earlier use.
        iconv(Handle, nullptr, nullptr, nullptr, nullptr);
        // Reserves four output bytes per input byte plus 16 spare, for example 56 bytes for 10
        // input bytes, so one call can write the whole result.
        out.assign(text.size() * 4 + 16, '\0');
        char *in = const_cast<char *>(text.data());
        size_t inLeft = text.size();
        char *to = out.data();
        size_t outLeft = out.size();
        // The first call converts all input and fails on an invalid or incomplete sequence. The
        // second call, given no input, writes any closing shift sequence.
        if (iconv(Handle, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) ||
            iconv(Handle, nullptr, nullptr, &to, &outLeft) == static_cast<size_t>(-1))
            return false;
        // Trims the buffer to the bytes actually written.
        out.resize(out.size() - outLeft);
        return true;
    }

private:
    iconv_t Handle;
};

bool ToCodePage936(const std::string &text, std::string &out) {
    // A fresh descriptor is opened for every call and closed when conv goes out of scope.
    TIconv conv("CP936", "UTF-8");
    return conv.Convert(text, out);
}
bool FromCodePage936(const std::string &text, std::string &out) {
    TIconv conv("UTF-8", "CP936");
    return conv.Convert(text, out);
}

#endif

} // namespace

std::string Utf8ToCodePage936(const std::string &text) {
    std::string out;
    if (!ToCodePage936(text, out))
        throw Exception("Text cannot be written in code page 936: \"" + text + "\"");
    return out;
}

std::string CodePage936ToUtf8(const std::string &text) {
    std::string out;
    if (FromCodePage936(text, out))
        return out;
    // Convert what can be converted: single bytes below 0x80, double-byte characters that are valid;
    // everything else is shown as an escape.
    std::string result;
    // Bytes of 0x80 and above are tried as the lead of a two-byte pair. For example, a lone 0x81
    // at the end has no partner, so it becomes the text \x81.
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            result += static_cast<char>(b);
            ++i;
            continue;
        }
        std::string piece;
        if (i + 1 < text.size() && FromCodePage936(text.substr(i, 2), piece)) {
            result += piece;
            i += 2;
        } else {
            result += HexByte(b);
            ++i;
        }
    }
    return result;
}
