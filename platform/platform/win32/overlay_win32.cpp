// The rubber band, drawn as the program always drew it on Windows: an
// inverted one-pixel outline on the screen's device context.
#include "platform/overlay.h"
#include "platform/win32/backend_win32.h"

#include <wx/brush.h>
#include <wx/dcscreen.h>
#include <wx/pen.h>

#include <algorithm>
#include <cstdlib>

namespace win32 {

void ToggleScreenBand(int x, int y, int width, int height)
{
    if (width == 0 || height == 0)
        return;
    wxScreenDC dc;
    dc.SetLogicalFunction(wxINVERT);
    dc.SetPen(wxPen(*wxWHITE, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(std::min(x, x + width), std::min(y, y + height), std::abs(width), std::abs(height));
}

bool OverlayPaintsBand()
{
    return false;
}

bool OverlayShowsStillPicture()
{
    return false;
}

}  // namespace win32
