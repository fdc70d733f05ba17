#include "wizard/NewBevel.h"

void DrawBevel(HDC dc, const RECT &rect, int style) {
    struct TBevelEdge {
        UINT Edge;
        UINT Flags;
    };
    static const TBevelEdge styles[] = {
        {EDGE_RAISED, 0},       {EDGE_SUNKEN, 0},     {EDGE_RAISED, BF_SOFT},
        {EDGE_SUNKEN, BF_SOFT}, {BDR_RAISEDINNER, 0}, {BDR_SUNKENOUTER, 0},
    };
    const unsigned index = static_cast<unsigned>(style) % 128;
    if (index >= sizeof styles / sizeof styles[0])
        return;
    // DrawEdge may adjust the rectangle it is given; the caller's stays as it was.
    RECT copy = rect;
    DrawEdge(dc, &copy, styles[index].Edge, BF_RECT | styles[index].Flags);
}
