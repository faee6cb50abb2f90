// The program's assert handler, on every platform.
#include "program/app/asserts.h"

#include "platform/debugger.h"

#include <wx/debug.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Settled once by InstallAssertHandler and read by ReportAssertion, so changing the environment
// later has no effect until the handler is installed again.
bool g_failOnAssert = false;

std::string OneLine(const wxString& text)
{
    // Works on the UTF-8 bytes: no byte of a multi-byte character equals a line break, so other
    // text stays whole. "\r\n" becomes two spaces.
    std::string out = text.utf8_string();
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    const std::string text = AssertionLine(file, line, func, cond, msg);
    std::fputs(text.c_str(), stderr);
    // Must come before std::_Exit, which need not flush open streams.
    std::fflush(stderr);
    WriteToDebugger(text);
    // No exit handlers, no destructors: the state that tripped it may be broken.
    if (g_failOnAssert)
        std::_Exit(ASSERT_FAILED_STATUS);
}

}  // namespace

std::string AssertionLine(const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg)
{
    std::string text = "tarnwick: toolkit assertion failed at " + OneLine(file) + "(" + std::to_string(line) + ")";
    // Empty parts drop out together with their separator, so without func, cond and msg the line
    // ends after "(LINE)".
    if (!func.empty())
        text += " in " + OneLine(func);
    if (!cond.empty())
        text += ": " + OneLine(cond);
    if (!msg.empty())
        text += ": " + OneLine(msg);
    return text + "\n";
}

void InstallAssertHandler()
{
    const char* fail = std::getenv(FAIL_ON_ASSERT_VARIABLE);
    g_failOnAssert = fail && *fail && std::strcmp(fail, "0") != 0;
    wxSetAssertHandler(ReportAssertion);
}
