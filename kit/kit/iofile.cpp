// The portable part of the kit's streams: C stdio and memory only.
#include "kit/iofile.h"

#include <cstring>

// Forgets the pointer even when fclose fails, because the FILE is invalid after that call. A
// second Close, such as the destructor's, then finds null and returns true.
bool CxIOFile::Close()
{
    int status = 0;
    if (m_fp && m_closeFile)
        status = std::fclose(m_fp);
    m_fp = nullptr;
    return status == 0;
}

size_t CxIOFile::Write(const void* buffer, size_t size, size_t count)
{
    return m_fp ? std::fwrite(buffer, size, count, m_fp) : 0;
}

size_t CxIOFile::Read(void* buffer, size_t size, size_t count)
{
    return m_fp ? std::fread(buffer, size, count, m_fp) : 0;
}

bool CxIOFile::Flush()
{
    return m_fp && std::fflush(m_fp) == 0;
}

bool CxIOFile::Eof()
{
    return !m_fp || std::feof(m_fp) != 0;
}

bool CxIOFile::Error()
{
    return !m_fp || std::ferror(m_fp) != 0;
}

size_t CxMemFile::Write(const void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    size_t bytes = size * count;
    // A write that does not fit is refused whole, and m_error makes later ones fail too. With
    // limit 10 and position 8, two bytes pass and three write nothing.
    if (m_error || m_pos + bytes > m_limit) {
        m_error = true;
        return 0;
    }
    // After a seek past the end, resize fills the gap with zeros: 3 bytes held and 2 written at
    // position 5 give 7.
    if (m_pos + bytes > m_data.size())
        m_data.resize(m_pos + bytes);
    std::memcpy(m_data.data() + m_pos, buffer, bytes);
    m_pos += bytes;
    return count;
}

size_t CxMemFile::Read(void* buffer, size_t size, size_t count)
{
    if (size == 0 || m_pos >= m_data.size())
        return 0;
    // Rounds down to whole items: 10 bytes left at size 4 give 2 items, and the last 2 bytes stay
    // unread.
    size_t items = (m_data.size() - m_pos) / size;
    if (items > count)
        items = count;
    std::memcpy(buffer, m_data.data() + m_pos, items * size);
    m_pos += items * size;
    return items;
}

bool CxMemFile::Seek(int64_t offset, int origin)
{
    int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(m_pos) : static_cast<int64_t>(m_data.size());
    int64_t target = base + offset;
    if (target < 0)
        return false;
    m_pos = static_cast<size_t>(target);
    return true;
}
