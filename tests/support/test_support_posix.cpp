// The parts of the test support that ask the system: POSIX.
#include "test_support.h"
#include "test_support_os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace os {

std::string ReadPipe(const std::string& command, bool* ok)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *ok = false;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *ok = pclose(p) == 0;
    return out;
}

bool ToolRuns(const char* path) { return access(path, X_OK) == 0; }

}  // namespace os

bool DebianToolsReachable() { return true; }

TempDir::TempDir()
{
    char pattern[] = "/tmp/tarnwick-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace testsupport
