// CxImage::SaveToFile and CxImage::Encode: find the writer by format code and
// write beside the target; the target is replaced only by a whole file. The
// image is never copied for a save.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "kit/still/formats.h"

namespace {

// Keeps the errno of the first failed write, flush or seek: the encoders only see
// a short count or a bad offset (libtiff calls a seek that failed to flush a full
// disk "Maximum TIFF file size exceeded"), and the libraries' clean-up may
// overwrite errno before the save gets to ask.
class SaveStream : public CxReplacingFile {
public:
    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        errno = 0;
        size_t written = CxReplacingFile::Write(buffer, size, count);
        if (written < count)
            Remember();
        return written;
    }
    bool Flush() override
    {
        errno = 0;
        bool ok = CxReplacingFile::Flush();
        if (!ok)
            Remember();
        return ok;
    }
    bool Seek(int64_t offset, int origin) override
    {
        errno = 0;
        bool ok = CxReplacingFile::Seek(offset, origin);
        if (!ok)
            Remember();
        return ok;
    }
    int64_t Size() override
    {
        errno = 0;
        int64_t size = CxReplacingFile::Size();
        if (size < 0)
            Remember();
        return size;
    }
    int WriteErrno() const { return m_writeErrno; }

private:
    void Remember()
    {
        if (m_writeErrno == 0)
            m_writeErrno = errno ? errno : EIO;
    }
    int m_writeErrno = 0;
};

}  // namespace

bool CxImage::Encode(CxFile* stream, uint32_t format)
{
    if (const StillFormat* still = StillFormatOfType(format))
        return still->encode(*this, stream);
    SetLastError("Encode: unknown or unsupported image format");
    return false;
}

bool CxImage::SaveToFile(const char* path, uint32_t format)
{
    if (!path || !*path) {
        SetLastError("SaveToFile: no file name");
        errno = 0;
        return false;
    }
    char text[CXIMAGE_ERROR_SIZE];
    SaveStream file;
    if (!file.OpenReplacing(path)) {
        const int err = file.ErrorNumber();
        // The file layer's own refusal (a planted link) says more than the errno's words.
        if (file.RefusedOnItsOwn()) {
            SetLastError(file.ErrorText().c_str());
            errno = 0;
            return false;
        }
        std::snprintf(text, sizeof text, "SaveToFile: can't open the file for writing: %s", file.ErrorText().c_str());
        SetLastError(text);
        errno = err;
        return false;
    }
    // The temporary file is new and empty; the TIFF writer relies on that.
    if (!Encode(&file, format)) {
        const int err = file.WriteErrno();
        file.Discard();
        errno = err;
        return false;
    }
    if (!file.Commit()) {
        const int err = file.WriteErrno() ? file.WriteErrno() : file.ErrorNumber();
        const std::string reason = file.WriteErrno() ? std::strerror(file.WriteErrno()) : file.ErrorText();
        std::snprintf(text, sizeof text, "SaveToFile: can't write the file: %s", reason.c_str());
        SetLastError(text);
        errno = err;
        return false;
    }
    return true;
}
