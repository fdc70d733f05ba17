/*
 * Implements the GDI helpers declared in Canvas.h: an offscreen memory context with a compatible
 * bitmap, fonts built from a TFontSpec, and small wrappers for filling, drawing and measuring
 * text. Colours passed in may carry SystemColorFlag. ColorToRGB resolves them to RGB before they
 * reach GDI.
 */
#include "ui/Canvas.h"

#include "common/Exceptions.h"

TOffscreen::TOffscreen(HDC like, int width, int height) : Memory(CreateCompatibleDC(like)) {
    if (!Memory)
        throw Exception("Cannot create a memory device context");
    Bitmap.Reset(CreateCompatibleBitmap(like, width, height));
    if (!Bitmap) {
        // The bitmap already has an owner in TGdiObject, but the memory context is a raw handle. A
        // throwing constructor runs no destructor, so the context is deleted here.
        DeleteDC(Memory);
        throw Exception(FormatText("Cannot create a %d x %d bitmap", width, height));
    }
    OldBitmap = SelectObject(Memory, Bitmap.Get());
}

TOffscreen::~TOffscreen() {
    // The original bitmap is selected back before the context goes, so the bitmap is not left
    // selected in a deleted context when the Bitmap member is released after this body.
    SelectObject(Memory, OldBitmap);
    DeleteDC(Memory);
}

int ScreenPixelsPerInch() {
    const HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A device that reports nothing gives the usual 96.
    return ppi > 0 ? ppi : 96;
}

TGdiObject CreateFontFrom(const TFontSpec &spec) {
    // Points become a negative pixel character height: Height 9 at 96 ppi gives MulDiv(9, 96, 72)
    // = 12, so -12 is passed. Zero and negative heights pass through unchanged.
    const int height = spec.Height > 0 ? -MulDiv(spec.Height, ScreenPixelsPerInch(), 72) : spec.Height;
    TGdiObject font(CreateFontA(height, 0, 0, 0, spec.Bold ? FW_BOLD : FW_NORMAL, spec.Italic, FALSE, FALSE,
                                spec.CharSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, spec.Name.c_str()));
    if (!font)
        throw Exception(FormatText("Cannot create the font %s", spec.Name.c_str()));
    return font;
}

void FillSolid(HDC dc, const RECT &rect, COLORREF color) {
    // ExtTextOut with an opaque rectangle fills without creating a brush.
    const COLORREF old = SetBkColor(dc, ColorToRGB(color));
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

int DrawTextIn(HDC dc, const std::string &text, RECT &rect, UINT format) {
    return DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

int TextWidth(HDC dc, const std::string &text) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

COLORREF ColorToRGB(COLORREF color) {
    // A system colour keeps its GetSysColor index in the low byte, below the flag bit. A plain RGB
    // value has the flag clear and is returned as it is.
    if (color & SystemColorFlag)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}
