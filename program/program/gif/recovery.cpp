// Recovery of cut-off recordings, from the notes the recorder keeps.
#include "program/gif/recovery.h"

#include "kit/gif/gifrecover.h"
#include "kit/video/videoencoder.h"
#include "kit/video/videorecover.h"
#include "platform/recordingjournal.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "<stem> (recovered).<ext>", then numbered, in folder: never over a file.
std::vector<wxString> RecoveredNames(const wxString& folder, const wxString& stem, const wxString& ext)
{
    std::vector<wxString> names;
    for (int n = 1; n <= 20; ++n) {
        const wxString suffix = n == 1 ? wxString(" (recovered)") : wxString::Format(" (recovered %d)", n);
        names.push_back(wxFileName(folder, stem + suffix, ext).GetFullPath());
    }
    return names;
}

// One recording: the new file's path, or why none was made.
wxString Recover(const LeftRecording& left, bool& cleared)
{
    cleared = false;
    const wxString temporary = wxString::FromUTF8(left.temporary.c_str());
    const wxFileName target(wxString::FromUTF8(left.target.c_str()));
    // A WebM or MP4 recording is recovered as one; any other name was a GIF's.
    VideoFormat video;
    const bool isVideo = VideoFormatOfPath(left.target, video) && video != VideoFormat::WEBP;
    if (VideoFormatOfPath(left.target, video) && video == VideoFormat::WEBP) {
        // Its encoder keeps the frames until the end: the file was still empty.
        wxRemoveFile(temporary);
        cleared = true;
        return wxString::Format("A WebP recording for \"%s\" was cut off; a WebP file is written whole at the end, so "
                                "nothing could be recovered.",
                                target.GetFullPath());
    }
    const wxString ext = isVideo ? target.GetExt().Lower() : wxString("gif");
    std::vector<wxString> places = RecoveredNames(target.GetPath(), target.GetName(), ext);
    // The target's folder may take no file now: the user's own folder does.
    for (const wxString& home : RecoveredNames(wxGetHomeDir(), target.GetName(), ext))
        places.push_back(home);
    int error = ENOENT;
    for (const wxString& place : places) {
        if (wxFileName::Exists(place))
            continue;
        int frames = 0;
        error = isVideo ? RecoverVideoFile(left.temporary.c_str(), place.utf8_str(), &frames)
                        : RecoverGifFile(left.temporary.c_str(), place.utf8_str(), &frames);
        if (error == 0) {
            wxRemoveFile(temporary);
            cleared = true;
            return wxString::Format("A recording cut off when Tarnwick last ended was recovered: %d frames in \"%s\".",
                                    frames, place);
        }
        if (error == EINVAL) {
            // Not one whole frame: nothing to keep.
            wxRemoveFile(temporary);
            cleared = true;
            return wxString::Format("A recording for \"%s\" was cut off before its first frame; nothing could be "
                                    "recovered.",
                                    target.GetFullPath());
        }
    }
    return wxString::Format("A recording for \"%s\" was cut off and could not be recovered (%s); it is still in \"%s\".",
                            target.GetFullPath(), wxString::FromUTF8(std::strerror(error)), temporary);
}

}  // namespace

wxString RecoverLeftRecordings()
{
    wxString told;
    for (const LeftRecording& left : FindLeftRecordings()) {
        // Finished after all (the process died between the rename and the note's removal).
        if (!wxFileName::FileExists(wxString::FromUTF8(left.temporary.c_str()))) {
            ForgetLeftRecording(left);
            continue;
        }
        bool cleared = false;
        const wxString line = Recover(left, cleared);
        if (cleared)
            ForgetLeftRecording(left);
        told += (told.empty() ? "" : "\n") + line;
    }
    return told;
}
