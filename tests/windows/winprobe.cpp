// winprobe: what the Windows tests see of the program's windows under Wine,
// where no accessibility bus reaches them. One command per run:
//   winprobe list [SUFFIX]        every top-level window (of an executable whose
//                                 path ends in SUFFIX), one JSON object a line
//   winprobe choose HWND INDEX    selects a combo box item as a user's pick does
//   winprobe settext HWND TEXT    sets a control's text (UTF-8)
//   winprobe click HWND           presses a button
//   winprobe activate HWND        brings a window to the foreground
//   winprobe value KEY NAME       a string value's data (KEY: HKLM\\... or HKCU\\...)
//   winprobe alert TITLE TEXT     shows a message box as the toolkit's alerts are
//                                 shown (until it is closed)
//   winprobe hold NAME SECONDS    holds a named mutex as the program's single
//                                 instance does, for that long
//   winprobe h264                 how many H.264 encoders Media Foundation offers
#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>
#include <mfidl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    return out;
}

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Asks a window of another process, giving up after half a second, and not
// asking that window's thread again in this run: a busy program (ours while
// Wine's explorer is still making the tray, or explorer itself) must not hold
// the probe for every control it has. Its texts then read empty; callers poll.
std::vector<DWORD> g_busyThreads;

LRESULT Ask(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    for (DWORD busy : g_busyThreads)
        if (busy == thread)
            return 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, 500, &result)) {
        g_busyThreads.push_back(thread);
        return 0;
    }
    return static_cast<LRESULT>(result);
}

// Only the windows of executables whose path ends so (any case), when given.
std::string g_exeSuffix;

bool EndsWith(std::string text, std::string suffix)
{
    for (auto* s : {&text, &suffix})
        for (char& c : *s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Text(HWND hwnd)
{
    wchar_t buffer[1024] = {};
    // WM_GETTEXT reads controls of other processes too (GetWindowText would not).
    Ask(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return Utf8(buffer);
}

std::string ClassOf(HWND hwnd)
{
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, 256);
    return Utf8(buffer);
}

std::string Describe(HWND hwnd)
{
    RECT r = {};
    GetWindowRect(hwnd, &r);
    RECT c = {};
    GetClientRect(hwnd, &c);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "\"hwnd\": %llu, \"rect\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld, %ld, %ld], \"visible\": %s, "
                  "\"id\": %ld, \"style\": %lu, \"exstyle\": %lu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)), r.left, r.top, r.right, r.bottom,
                  origin.x, origin.y, origin.x + c.right, origin.y + c.bottom, IsWindowVisible(hwnd) ? "true" : "false",
                  static_cast<long>(GetDlgCtrlID(hwnd)), static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)),
                  static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    std::string out = buffer;
    out += ", \"class\": " + Json(ClassOf(hwnd)) + ", \"text\": " + Json(Text(hwnd));
    const std::string cls = ClassOf(hwnd);
    if (cls == "Button")
        out += ", \"checked\": " + std::to_string(Ask(hwnd, BM_GETCHECK, 0, 0));
    if (cls == "ComboBox") {
        out += ", \"selected\": " + std::to_string(Ask(hwnd, CB_GETCURSEL, 0, 0));
        out += ", \"items\": [";
        const LRESULT count = Ask(hwnd, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t item[512] = {};
            if (Ask(hwnd, CB_GETLBTEXTLEN, i, 0) < 511)
                Ask(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            out += (i ? ", " : "") + Json(Utf8(item));
        }
        out += "]";
    }
    return out;
}

BOOL CALLBACK AddChild(HWND hwnd, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK PrintTop(HWND hwnd, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    std::string exe;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, path, &size))
            exe = Utf8(path);
        CloseHandle(process);
    }
    if (!EndsWith(exe, g_exeSuffix))
        return TRUE;
    BYTE alpha = 255;
    DWORD flags = 0;
    const bool layered = GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA);
    std::string line = "{" + Describe(hwnd) + ", \"pid\": " + std::to_string(pid) + ", \"exe\": " + Json(exe) +
                       ", \"alpha\": " + std::to_string(layered ? alpha : 255) + ", \"children\": [";
    std::vector<HWND> children;
    EnumChildWindows(hwnd, AddChild, reinterpret_cast<LPARAM>(&children));
    for (size_t i = 0; i < children.size(); ++i)
        line += (i ? ", {" : "{") + Describe(children[i]) + "}";
    line += "]}\n";
    std::fputs(line.c_str(), stdout);
    return TRUE;
}

// A string value's data in UTF-8 (`reg query` prints the console's code page,
// where letters outside it become '?'); status 1 when there is none.
int PrintValue(const std::string& key, const char* name)
{
    const std::string::size_type slash = key.find('\\');
    const std::string root = key.substr(0, slash);
    HKEY base = root == "HKLM" ? HKEY_LOCAL_MACHINE : root == "HKCU" ? HKEY_CURRENT_USER : nullptr;
    if (!base || slash == std::string::npos)
        return 2;
    wchar_t data[4096] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(base, Wide(key.substr(slash + 1).c_str()).c_str(), Wide(name).c_str(), RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return 1;
    std::fputs(Utf8(data).c_str(), stdout);
    return 0;
}

HWND Handle(const char* text)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 10)));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list") {
        g_exeSuffix = argc > 2 ? argv[2] : "";
        EnumWindows(PrintTop, 0);
        return 0;
    }
    if (command == "choose" && argc == 4) {
        HWND combo = Handle(argv[2]);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(std::atoi(argv[3])), 0);
        // What a pick in the open list sends: the program may act on either.
        for (WORD notification : {CBN_SELCHANGE, CBN_SELENDOK})
            SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), notification),
                         reinterpret_cast<LPARAM>(combo));
        return 0;
    }
    if (command == "settext" && argc == 4) {
        // The text as given, whatever the code page (argv has lost what it cannot hold).
        int count = 0;
        LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
        const std::wstring text = wide && count == 4 ? wide[3] : Wide(argv[3]);
        return SendMessageW(Handle(argv[2]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) ? 0 : 1;
    }
    if (command == "click" && argc == 3)
        return PostMessageW(Handle(argv[2]), BM_CLICK, 0, 0) ? 0 : 1;
    if (command == "activate" && argc == 3)
        return SetForegroundWindow(Handle(argv[2])) ? 0 : 1;
    if (command == "value" && argc == 4)
        return PrintValue(argv[2], argv[3]);
    if (command == "trayclick" && argc == 4) {
        // What the shell sends a tray icon's window on a press: the icon's callback
        // message with the mouse message in lParam (wx registers the callback's id).
        const UINT callback = RegisterWindowMessageW(L"wxTaskBarIconMessage");
        const LPARAM press = std::string(argv[3]) == "right" ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        return PostMessageW(Handle(argv[2]), callback, 0, press) ? 0 : 1;
    }
    if (command == "alert" && argc == 4) {
        MessageBoxW(nullptr, Wide(argv[3]).c_str(), Wide(argv[2]).c_str(), MB_OK | MB_ICONSTOP);
        return 0;
    }
    if (command == "hold" && argc == 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
        if (!mutex)
            return 1;
        std::puts("held");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::atoi(argv[3])) * 1000);
        CloseHandle(mutex);
        return 0;
    }
    if (command == "h264") {
        // Asked of the system directly, not through the program's libraries.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE)))
            return 1;
        MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
        IMFActivate** found = nullptr;
        UINT32 count = 0;
        const HRESULT hr = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER,
                                     MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE |
                                         MFT_ENUM_FLAG_SORTANDFILTER,
                                     nullptr, &output, &found, &count);
        for (UINT32 i = 0; i < count; ++i)
            found[i]->Release();
        CoTaskMemFree(found);
        MFShutdown();
        if (FAILED(hr))
            return 1;
        std::printf("%u\n", count);
        return 0;
    }
    std::fputs("usage: winprobe list [SUFFIX] | choose HWND INDEX | settext HWND TEXT | click HWND | activate HWND | "
               "value KEY NAME | trayclick HWND left|right | alert TITLE TEXT | hold NAME SECONDS | h264\n",
               stderr);
    return 2;
}
