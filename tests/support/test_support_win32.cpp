// The parts of the test support that ask the system: Windows. Paths are
// UTF-8, as the kit takes them.
#include "test_support.h"
#include "test_support_os.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <windows.h>

namespace testsupport {

namespace os {

std::string ReadPipe(const std::string& command, bool* ok)
{
    std::string out;
    FILE* p = _popen(command.c_str(), "rb");
    if (!p) {
        *ok = false;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *ok = _pclose(p) == 0;
    return out;
}

// Pillow and ImageMagick are Debian's Linux programs: a Windows process cannot
// start them, so the Windows build reads files back through the libraries only.
bool ToolRuns(const char*) { return false; }

// An empty value removes the variable.
void SetEnv(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

}  // namespace os

bool DebianToolsReachable() { return false; }

TempDir::TempDir()
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate = base / ("tarnwick-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                           std::to_string(GetTickCount64() % 100000) + "-" + std::to_string(attempt));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

long long FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    return ec ? -1 : static_cast<long long>(size);
}

}  // namespace testsupport
