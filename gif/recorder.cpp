// The GIF recording: Start opens the file and starts the timer, every tick
// stores a frame, Done writes them all.
#include "capture/controlframe.h"

void proframe::BeginRecording()
{
}

void proframe::OnTimer(wxTimerEvent& /*event*/)
{
}

void proframe::FinishRecording()
{
}
