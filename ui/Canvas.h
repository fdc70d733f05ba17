#pragma once
// Drawing helpers over GDI: scopes that put a device context back as they found it, the program's
// fonts, and the few drawing operations the windows use. Every GDI object is owned by a TGdiObject.
#include <windows.h>

#include <string>

#include "common/Handles.h"

// BeginPaint / EndPaint for one WM_PAINT.
class TPaintScope {
public:
    explicit TPaintScope(HWND wnd) : Wnd(wnd) { DC = BeginPaint(wnd, &Info); }
    TPaintScope(const TPaintScope &) = delete;
    TPaintScope &operator=(const TPaintScope &) = delete;
    ~TPaintScope() { EndPaint(Wnd, &Info); }
    HDC DC;
    PAINTSTRUCT Info{};

private:
    HWND Wnd;
};

// SaveDC / RestoreDC: whatever is selected or clipped inside the scope is undone at its end.
class TSavedDC {
public:
    explicit TSavedDC(HDC dc) : DC(dc), Saved(SaveDC(dc)) {}
    TSavedDC(const TSavedDC &) = delete;
    TSavedDC &operator=(const TSavedDC &) = delete;
    ~TSavedDC() {
        if (Saved)
            RestoreDC(DC, Saved);
    }

private:
    HDC DC;
    int Saved;
};

// A memory device context compatible with another, with a bitmap of the given size selected.
class TOffscreen {
public:
    TOffscreen(HDC like, int width, int height);
    TOffscreen(const TOffscreen &) = delete;
    TOffscreen &operator=(const TOffscreen &) = delete;
    ~TOffscreen();
    HDC DC() const { return Memory; }

private:
    HDC Memory;
    TGdiObject Bitmap;
    HGDIOBJ OldBitmap = nullptr;
};

// A font by face name and character set. A negative height is in pixels (character height), a
// positive one in points at the screen's resolution.
struct TFontSpec {
    std::string Name = "宋体";
    int Height = -12;
    BYTE CharSet = GB2312_CHARSET;
    bool Bold = false;
    bool Italic = false;
};
TGdiObject CreateFontFrom(const TFontSpec &spec);

// The screen's pixels per logical inch (vertical).
int ScreenPixelsPerInch();

void FillSolid(HDC dc, const RECT &rect, COLORREF color);
// DrawTextA with the given format flags; returns the height drawn (or measured, with DT_CALCRECT).
int DrawTextIn(HDC dc, const std::string &text, RECT &rect, UINT format);
int TextWidth(HDC dc, const std::string &text);

// A colour that may be one of the system's (GetSysColor index | SystemColorFlag) resolved to RGB.
constexpr COLORREF SystemColorFlag = 0x80000000;
constexpr COLORREF SysColor(int index) {
    return SystemColorFlag | static_cast<COLORREF>(index);
}
COLORREF ColorToRGB(COLORREF color);
