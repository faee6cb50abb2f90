// A note of each recording in progress, kept in the user's state folder, which
// outlives a crash, a kill or a power loss: the next start finds the notes no
// running program holds and finishes what those recordings left.
#pragma once

#include <string>
#include <vector>

struct LeftRecording {
    std::string temporary;  // the unfinished file the recording wrote into
    std::string target;     // the file the user chose
    std::string note;       // the note's own name, for ForgetLeftRecording
};

// Notes that a recording writes into temporary for target (UTF-8 paths). The
// note is held by this process until NoteRecordingEnded, so no other start
// takes it for a left one. Returns its name, empty when no note could be kept
// (the recording then runs without one, and says so on stderr).
std::string NoteRecordingStarted(const std::string& temporary, const std::string& target);

// The recording is over, whether its file was finished or given up: its note goes.
void NoteRecordingEnded(const std::string& note);

// The notes that no living process holds: recordings whose program ended first.
std::vector<LeftRecording> FindLeftRecordings();

// Removes a left note once its recording was dealt with.
void ForgetLeftRecording(const LeftRecording& left);

// Keeps a left note that could not be dealt with under another name, which no
// later start reads: a recovery that failed is told once, never at every start.
// The note stays in the state folder for whoever looks.
void SetLeftRecordingAside(const LeftRecording& left);
