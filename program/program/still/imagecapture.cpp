// Start in the image mode: ask for a file and a format, grab the region once,
// convert it into the work image and save it.
#include "program/capture/controlframe.h"

#include "program/capture/filedialog.h"
#include "program/capture/ownwindows.h"
#include "program/capture/selectframe.h"
#include "program/capture/state.h"
#include "program/shell/failurenote.h"
#include "program/still/imagecapture.h"
#include "kit/still/formats.h"

#include <cerrno>
#include <cstring>

int ImageFormatForFilter(int filterIndex)
{
    if (filterIndex < 0 || static_cast<size_t>(filterIndex) >= STILL_FORMAT_COUNT)
        return 0;
    return static_cast<int>(STILL_FORMATS[filterIndex].type);
}

bool SaveCapturedImage(const wxString& path, uint32_t format, wxString* reason)
{
    // Without pixels (a region without height) there is nothing to save:
    // the save fails and says so, and an existing file stays.
    g_workImage.CreateFromBitmap(g_captureBitmap ? CapturedBitmap() : nullptr);
    errno = 0;
    if (g_workImage.SaveToFile(path.utf8_str(), format))
        return true;
    const int err = errno;
    *reason = err ? wxString(std::strerror(err)) : wxString::FromUTF8(g_workImage.GetLastError());
    return false;
}

void proframe::CaptureToImageFile()
{
    // A cancelled dialog saves nothing and grabs nothing.
    SaveChoice choice;
    if (RunSaveDialog(*m_fileDialog, wxString::FromUTF8(StillFormatFilters()), choice)) {
        g_outputPath = choice.path;
        // The overlay stays up in this mode, but out of the grab with every
        // other window of ours; the dialog just closed and may still be fading.
        WaitUntilRegionStill(g_region);
        const HiddenWindows hidden = HideOwnWindows(g_region);
        const int filterIndex = choice.filterIndex;
        const auto save = [hidden, filterIndex] {
            ShowOwnWindowsAgain(hidden, true);
            if (g_captureBitmap && g_capturePixels.IsEmpty()) {
                // Refused or failed: nothing is saved, and a file there stays.
                ReportNote(GrabFailureText());
            } else if (int format = ImageFormatForFilter(filterIndex)) {
                wxString reason;
                if (!SaveCapturedImage(g_outputPath, static_cast<uint32_t>(format), &reason))
                    ReportWriteFailure(g_outputPath, reason);
            }
            if (g_borderFrame)
                g_borderFrame->Show(false);
        };
        // A desktop portal may answer later, after asking the user.
        if (!g_captureBitmap || !GrabRegionThen(g_region, save))
            save();
        return;
    }
    if (g_borderFrame)
        g_borderFrame->Show(false);
}
