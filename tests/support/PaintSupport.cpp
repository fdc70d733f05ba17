/*
 * Builds a memory DC holding a 32-bit DIB, whose pixels tests read directly from memory through
 * Bits. Pixel flushes GDI first so that drawing still in the batch has reached the bits. Count and
 * CountIf scan rectangles through Pixel.
 */
#include "PaintSupport.h"

#include <stdexcept>

TPixelCanvas::TPixelCanvas(int width, int height, COLORREF fill)
    : W(width), H(height), Memory(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row y starts at Bits + y*W.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    Bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!Memory || !Bitmap || !bits)
        throw std::runtime_error("cannot create a pixel canvas");
    Bits = static_cast<uint32_t *>(bits);
    Old = SelectObject(Memory, Bitmap.Get());
    const RECT all{0, 0, width, height};
    const COLORREF oldBack = SetBkColor(Memory, fill);
    // ETO_OPAQUE with no text fills the rectangle with the background colour; the previous
    // background colour is put back afterwards.
    ExtTextOutA(Memory, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    SetBkColor(Memory, oldBack);
}

TPixelCanvas::~TPixelCanvas() {
    // The original bitmap is selected back in before the DC is deleted, so Bitmap is no longer
    // selected when its own destructor deletes it.
    SelectObject(Memory, Old);
    DeleteDC(Memory);
}

COLORREF TPixelCanvas::Pixel(int x, int y) const {
    GdiFlush();
    if (x < 0 || y < 0 || x >= W || y >= H)
        return CLR_INVALID;
    const uint32_t p = Bits[static_cast<size_t>(y) * W + x];
    // Pixels are stored as 0x00RRGGBB, while COLORREF keeps red in the low byte, so the bytes are
    // rearranged. Points outside the canvas give CLR_INVALID, so Count over a rectangle that
    // crosses the edge does not count them unless color is CLR_INVALID.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

int TPixelCanvas::Count(const RECT &rect, COLORREF color) const {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (Pixel(x, y) == color)
                ++n;
    return n;
}
