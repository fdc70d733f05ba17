#pragma once
// A memory canvas whose pixels a test can read: for checking what a control draws.
#include <windows.h>

#include <cstdint>

#include "common/Handles.h"

class TPixelCanvas {
public:
    // A 32-bit top-down bitmap of the given size, filled with one colour, selected into a memory DC.
    TPixelCanvas(int width, int height, COLORREF fill);
    TPixelCanvas(const TPixelCanvas &) = delete;
    TPixelCanvas &operator=(const TPixelCanvas &) = delete;
    ~TPixelCanvas();
    HDC DC() const { return Memory; }
    int Width() const { return W; }
    int Height() const { return H; }
    // The colour at (x, y) as a COLORREF (GDI is flushed first).
    COLORREF Pixel(int x, int y) const;
    // How many pixels of the rectangle have exactly this colour.
    int Count(const RECT &rect, COLORREF color) const;
    // How many pixels of the rectangle satisfy pred(COLORREF).
    template <typename TPred> int CountIf(const RECT &rect, TPred pred) const {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += pred(Pixel(x, y)) ? 1 : 0;
        return n;
    }

private:
    int W, H;
    HDC Memory;
    TGdiObject Bitmap;
    HGDIOBJ Old = nullptr;
    uint32_t *Bits = nullptr;
};
