#pragma once
// Three-dimensional edges drawn around a rectangle, in the styles the windows use.
#include <windows.h>

// 0 raised, 1 sunken, 2 raised and soft, 3 sunken and soft, 4 a raised inner border only, 5 a sunken
// outer border only. Draws inside rect, on all four sides; a style past 5 (after taking it modulo
// 128) draws nothing.
void DrawBevel(HDC dc, const RECT &rect, int style);
