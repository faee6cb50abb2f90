// Windows keeps what a program put on the clipboard once it was flushed
// (OleFlushClipboard, which wxClipboard::Flush calls), after the program has
// ended: no copy needs to stay behind to serve it.
#include "platform/background.h"

#include <cstdio>

#include <windows.h>

bool ContinueInBackground()
{
    return false;
}

// The only copy: the command ends here, without tearing the toolkit down
// around a clipboard it has already handed over.
void AnswerForeground(int status)
{
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}
