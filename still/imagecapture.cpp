// Start in the image mode: ask for a file and a format, grab, convert, save.
#include "capture/controlframe.h"

#include "capture/state.h"

void proframe::CaptureToImageFile()
{
    if (g_borderFrame)
        g_borderFrame->Show(false);
}
