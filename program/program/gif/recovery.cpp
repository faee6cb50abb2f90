// Recovery of cut-off recordings, from the notes the recorder keeps.
#include "program/gif/recovery.h"

#include "kit/gif/gifrecover.h"
#include "kit/iofile.h"
#include "kit/video/videoencoder.h"
#include "kit/video/videorecover.h"
#include "platform/recordingjournal.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <cstdio>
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

enum class Outcome { CLEARED, SET_ASIDE, GONE };

// One recording: the new file's path, or why none was made. Only a temporary
// file of the recorder's own naming, a regular file of the user's, is read and
// removed: the note is a file on disk, and what it names is not trusted further.
wxString Recover(const LeftRecording& left, Outcome& outcome)
{
    outcome = Outcome::SET_ASIDE;
    const wxString temporary = wxString::FromUTF8(left.temporary.c_str());
    const wxFileName target(wxString::FromUTF8(left.target.c_str()));
    if (!CxReplacingFile::IsTemporaryFor(left.temporary, left.target))
        return wxString::Format("A note of a cut-off recording names \"%s\", which is no temporary file of Tarnwick's; "
                                "it was left alone and the note set aside.",
                                temporary);
    CxIOFile in;
    if (!in.OpenOwnFile(left.temporary.c_str())) {
        const int error = errno;
        if (error == ENOENT) {
            // Finished after all (the process died between the rename and the note's removal).
            outcome = Outcome::GONE;
            return wxString();
        }
        return wxString::Format("A recording for \"%s\" was cut off, but \"%s\" is not a file of yours that Tarnwick "
                                "may read (%s); it was left alone and the note set aside.",
                                target.GetFullPath(), temporary, wxString::FromUTF8(std::strerror(error)));
    }
    // A WebM, MP4 or WebP recording is recovered as one; any other name was a GIF's.
    VideoFormat video;
    const bool isVideo = VideoFormatOfPath(left.target, video);
    const wxString ext = isVideo ? target.GetExt().Lower() : wxString("gif");
    // The video's reader opens a path: the file already opened and checked, not the name again
    // (Windows has no such path; the open file keeps its name from being replaced there).
#ifdef _WIN32
    const std::string opened = left.temporary;
#else
    const std::string opened = in.GetFile() ? "/proc/self/fd/" + std::to_string(fileno(in.GetFile())) : left.temporary;
#endif
    std::vector<wxString> places = RecoveredNames(target.GetPath(), target.GetName(), ext);
    // The target's folder may take no file now: the user's own folder does.
    for (const wxString& home : RecoveredNames(wxGetHomeDir(), target.GetName(), ext))
        places.push_back(home);
    int error = ENOENT;
    for (const wxString& place : places) {
        if (wxFileName::Exists(place))
            continue;
        int frames = 0;
        // Never over a file: one made since the check above is an EEXIST, and the next name is tried.
        error = isVideo ? RecoverVideoFile(opened.c_str(), place.utf8_str(), &frames)
                        : RecoverGifFile(in, place.utf8_str(), &frames);
        if (error == 0) {
            in.RemoveIfSameFile(left.temporary.c_str());
            outcome = Outcome::CLEARED;
            return wxString::Format("A recording cut off when Tarnwick last ended was recovered: %d frames in \"%s\".",
                                    frames, place);
        }
        if (error == EINVAL) {
            // Not one whole frame: nothing to keep.
            in.RemoveIfSameFile(left.temporary.c_str());
            outcome = Outcome::CLEARED;
            return wxString::Format("A recording for \"%s\" was cut off before its first frame; nothing could be "
                                    "recovered.",
                                    target.GetFullPath());
        }
        if (error == EIO)
            break;  // the temporary file itself cannot be read: no other place helps
    }
    return wxString::Format("A recording for \"%s\" was cut off and could not be recovered (%s); it is still in \"%s\".",
                            target.GetFullPath(), wxString::FromUTF8(std::strerror(error)), temporary);
}

}  // namespace

wxString RecoverLeftRecordings()
{
    wxString told;
    for (const LeftRecording& left : FindLeftRecordings()) {
        Outcome outcome = Outcome::SET_ASIDE;
        wxString line;
        // Nothing of a recovery may stop the start it runs in.
        try {
            line = Recover(left, outcome);
        } catch (const std::exception& e) {
            outcome = Outcome::SET_ASIDE;
            line = wxString::Format("A recording for \"%s\" was cut off and could not be recovered (%s); it is still "
                                    "in \"%s\".",
                                    wxString::FromUTF8(left.target.c_str()), wxString::FromUTF8(e.what()),
                                    wxString::FromUTF8(left.temporary.c_str()));
        } catch (...) {
            outcome = Outcome::SET_ASIDE;
            line = wxString::Format("A recording for \"%s\" was cut off and could not be recovered; it is still in "
                                    "\"%s\".",
                                    wxString::FromUTF8(left.target.c_str()), wxString::FromUTF8(left.temporary.c_str()));
        }
        if (outcome == Outcome::SET_ASIDE)
            SetLeftRecordingAside(left);
        else
            ForgetLeftRecording(left);
        if (!line.empty())
            told += (told.empty() ? "" : "\n") + line;
    }
    return told;
}
