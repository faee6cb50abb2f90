// The channel to the running instance on Windows: a named pipe of this logon
// session, which only the user's own processes may open (its security
// descriptor names the user alone), checked again at both ends by the owner
// of the process on the other side. One thread waits for senders; each
// sender is served on a thread of its own, its message handled on the GUI
// thread.
#include "platform/instancechannel.h"

#include "platform/win32/text_win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>

#include <sddl.h>

namespace {

constexpr size_t MAX_MESSAGE = 256;
// Senders served at once; the next one waits, connected, until one is done.
constexpr int MAX_SENDERS = 8;
// A sender whose whole line has not come by then is dropped, so that idle
// connections cannot keep the others out.
constexpr auto LINE_TIME = std::chrono::seconds(2);
// A sender has its answer, or a reason, by then.
constexpr auto ANSWER_TIME = std::chrono::seconds(10);

std::string (*g_onMessage)(const std::string&, bool*) = nullptr;
std::atomic<int> g_senders{0};
// Channels kept open until this process ends, so their senders learn when it has.
std::mutex g_keptMutex;
std::vector<HANDLE> g_kept;

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user this process runs as, as a SID string ("S-1-5-21-...").
std::wstring UserOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::wstring();
    Handle tokenHandle(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    wchar_t* text = nullptr;
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return std::wstring();
    std::wstring user = text;
    LocalFree(text);
    return user;
}

const std::wstring& OwnUser()
{
    static const std::wstring user = UserOf(GetCurrentProcess());
    return user;
}

bool RunsAsOwnUser(DWORD pid)
{
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process && !OwnUser().empty() && UserOf(process.get()) == OwnUser();
}

// Named by the user and the logon session: another user's pipe, or one of
// another session of the same user, has another name.
std::wstring PipePath(const char* name)
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\tarnwick-" + win32::Widen(name) + L"-" + OwnUser() + L"-" + std::to_wstring(session);
}

// Full access for the user alone; nobody else may even connect.
bool UserOnlySecurity(SECURITY_ATTRIBUTES* attributes)
{
    const std::wstring sddl = L"D:P(A;;GA;;;" + OwnUser() + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (OwnUser().empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = descriptor;  // kept for the process's life: the listener makes pipes until then
    attributes->bInheritHandle = FALSE;
    return true;
}

// Waits for overlapped work on pipe until deadline; false on a timeout (the work is cancelled).
bool Finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD* count,
            std::chrono::steady_clock::time_point deadline)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(std::max<long long>(0, left.count()))) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, count, TRUE);
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    return GetOverlappedResult(pipe, &overlapped, count, FALSE) != 0;
}

// Reads one line of at most MAX_MESSAGE bytes from a sender (an overlapped
// pipe) within LINE_TIME.
bool ReadLine(HANDLE pipe, std::string* line)
{
    const auto deadline = std::chrono::steady_clock::now() + LINE_TIME;
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    char buffer[MAX_MESSAGE + 1];
    std::string received;
    while (received.size() <= MAX_MESSAGE) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        DWORD n = 0;
        if (!Finish(pipe, overlapped, ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped), &n, deadline) ||
            n == 0)
            return false;
        received.append(buffer, n);
        const std::string::size_type eol = received.find('\n');
        if (eol != std::string::npos) {
            *line = received.substr(0, eol);
            return eol <= MAX_MESSAGE;
        }
    }
    return false;
}

// Writes all of text to an overlapped pipe, waiting at most until deadline.
bool WriteAll(HANDLE pipe, const std::string& text, std::chrono::steady_clock::time_point deadline)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    DWORD written = 0;
    return event &&
           Finish(pipe, overlapped, WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped),
                  &written, deadline) &&
           written == text.size();
}

void Serve(HANDLE pipe)
{
    Handle owned(pipe);
    ULONG client = 0;
    if (!GetNamedPipeClientProcessId(pipe, &client) || !RunsAsOwnUser(client)) {
        std::fputs("tarnwick: a message from a process of another user was dropped\n", stderr);
        return;
    }
    std::string message;
    if (!ReadLine(pipe, &message) || message.find('\0') != std::string::npos) {
        std::fputs("tarnwick: a message that is no line of text (or came too slowly) was dropped\n", stderr);
        return;
    }
    // The answer is made on the GUI thread; this thread waits for it.
    auto answered = std::make_shared<std::promise<std::pair<std::string, bool>>>();
    auto reply = answered->get_future();
    wxTheApp->CallAfter([answered, message] {
        bool keepOpen = false;
        std::string answer = g_onMessage(message, &keepOpen);
        answered->set_value({answer, keepOpen});
    });
    const auto [answer, keepOpen] = reply.get();
    WriteAll(pipe, answer + "\n", std::chrono::steady_clock::now() + LINE_TIME);
    if (keepOpen) {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        g_kept.push_back(owned.release());
    }
}

HANDLE MakePipe(const std::wstring& path, SECURITY_ATTRIBUTES* security, DWORD flags)
{
    // Overlapped, so that no read or write on it can wait for ever.
    return CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, MAX_MESSAGE, MAX_MESSAGE, 0, security);
}

// Takes senders one after another, starting with pipe, each served on a
// thread of its own; a new pipe waits for the next.
void Listen(HANDLE pipe, const std::wstring& path, SECURITY_ATTRIBUTES security)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        BOOL connected = ConnectNamedPipe(pipe, &overlapped);
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            DWORD unused = 0;
            connected = GetOverlappedResult(pipe, &overlapped, &unused, TRUE);
        } else if (!connected && GetLastError() == ERROR_PIPE_CONNECTED) {
            connected = TRUE;
        }
        if (!connected) {
            CloseHandle(pipe);
        } else {
            // Full: this sender waits until a place is free (the others have LINE_TIME each).
            while (g_senders.load() >= MAX_SENDERS)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            g_senders.fetch_add(1);
            std::thread([pipe] {
                Serve(pipe);
                g_senders.fetch_sub(1);
            }).detach();
        }
        pipe = MakePipe(path, &security, 0);
        if (pipe == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "tarnwick: the channel to later starts stopped: %s\n",
                         win32::ErrorText(GetLastError()).c_str());
            return;
        }
    }
}

}  // namespace

bool ListenForMessages(const char* name, std::string (*onMessage)(const std::string& message, bool* keepOpen))
{
    SECURITY_ATTRIBUTES security = {};
    const std::wstring path = PipePath(name);
    // The first instance of the pipe: a pipe of that name made by anyone else
    // first (our lock is held, so not by an instance of ours) fails this.
    HANDLE first = UserOnlySecurity(&security) ? MakePipe(path, &security, FILE_FLAG_FIRST_PIPE_INSTANCE)
                                               : INVALID_HANDLE_VALUE;
    if (first == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tarnwick: cannot open the channel to later starts: %s\n",
                     win32::ErrorText(GetLastError()).c_str());
        return false;
    }
    g_onMessage = onMessage;
    std::thread([first, path, security] { Listen(first, path, security); }).detach();
    return true;
}

Delivery SendToInstance(const char* name, const std::string& message, bool untilGone, int timeoutSeconds,
                        std::string* answer)
{
    answer->clear();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    const auto answerBy = std::min(deadline, start + ANSWER_TIME);
    const std::wstring path = PipePath(name);
    Handle pipe;
    for (;;) {
        pipe.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe.get() != INVALID_HANDLE_VALUE)
            break;
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND)
            return Delivery::NO_INSTANCE;
        // Every pipe busy with another sender: wait for one.
        if (err != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() >= answerBy) {
            *answer = win32::ErrorText(err);
            return Delivery::FAILED;
        }
        WaitNamedPipeW(path.c_str(), 250);
    }
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !RunsAsOwnUser(server)) {
        *answer = "the channel is not held by a program of this user";
        return Delivery::FAILED;
    }
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    const std::string line = message + "\n";
    DWORD count = 0;
    if (!Finish(pipe.get(), overlapped,
                WriteFile(pipe.get(), line.data(), static_cast<DWORD>(line.size()), nullptr, &overlapped), &count,
                answerBy)) {
        *answer = win32::ErrorText(GetLastError());
        return Delivery::FAILED;
    }
    std::string reply;
    bool answered = false;
    char buffer[256];
    for (;;) {
        overlapped = {};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        if (!Finish(pipe.get(), overlapped, ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped), &count,
                    answered ? deadline : answerBy)) {
            if (GetLastError() != ERROR_TIMEOUT)
                break;  // closed: the instance has ended
            *answer = answered ? "the instance did not end in time" : "the instance did not answer in time";
            return Delivery::FAILED;
        }
        reply.append(buffer, count);
        if (!answered && reply.find('\n') != std::string::npos) {
            answered = true;
            if (!untilGone)
                break;
        }
    }
    const std::string::size_type eol = reply.find('\n');
    if (eol == std::string::npos) {
        *answer = "the instance closed the channel without an answer";
        return Delivery::FAILED;
    }
    *answer = reply.substr(0, eol);
    return Delivery::ANSWERED;
}

bool StartInstance(std::string* reason)
{
    const std::wstring program = win32::ExecutablePath();
    if (program.empty()) {
        *reason = win32::ErrorText(GetLastError());
        return false;
    }
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // No console, no handles of ours: it lives on after this command returns.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started)) {
        *reason = win32::ErrorText(GetLastError());
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}
