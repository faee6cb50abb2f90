// The clipboard's bitmap, encoded on demand through the toolkit's PNG and BMP
// handlers from the one bitmap, so every format holds the same pixels.
#include "program/capture/clipboardimage.h"

#include "platform/clipboardformats.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>

namespace {

// A BMP file begins with a 14-byte file header; a DIB is what follows it.
const size_t BMP_FILE_HEADER = 14;

// An empty result is the only sign of failure, for a bitmap that is not valid as well as for a
// handler that cannot write it. The PNG type needs its wxImage handler registered beforehand.
std::vector<unsigned char> Encode(const wxBitmap& bitmap, wxBitmapType type)
{
    std::vector<unsigned char> bytes;
    if (!bitmap.IsOk())
        return bytes;
    wxMemoryOutputStream out;
    if (!bitmap.ConvertToImage().SaveFile(out, type))
        return bytes;
    bytes.resize(out.GetLength());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace

clipboardimage::clipboardimage(const wxBitmap& bitmap) : m_bitmap(bitmap)
{
}

std::vector<wxDataFormat> clipboardimage::Formats()
{
    std::vector<wxDataFormat> formats;
    for (const ClipboardImageFormat& format : ClipboardImageFormats())
        formats.push_back(format.format);
    return formats;
}

wxDataFormat clipboardimage::GetPreferredFormat(Direction /*dir*/) const
{
    // The table must hold at least one entry, since front() of an empty one is undefined.
    return ClipboardImageFormats().front().format;
}

size_t clipboardimage::GetFormatCount(Direction dir) const
{
    // Offered only: nothing is ever pasted into it.
    return dir == Get ? Formats().size() : 0;
}

void clipboardimage::GetAllFormats(wxDataFormat* formats, Direction dir) const
{
    if (dir != Get)
        return;
    // Writes as many entries as GetFormatCount(Get) reports, both going by Formats(), so the
    // caller's array must have that much room.
    for (const wxDataFormat& format : Formats())
        *formats++ = format;
}

// Returns a reference into this object's caches, valid only while the object lives. An empty cache
// means "not encoded yet", so a failed encoding is tried again at the next request.
const std::vector<unsigned char>& clipboardimage::Encoded(const wxDataFormat& format) const
{
    static const std::vector<unsigned char> NOTHING;
    for (const ClipboardImageFormat& offered : ClipboardImageFormats()) {
        if (offered.format != format)
            continue;
        switch (offered.encoding) {
        case ClipboardEncoding::PNG:
            if (m_png.empty())
                m_png = Encode(m_bitmap, wxBITMAP_TYPE_PNG);
            return m_png;
        case ClipboardEncoding::BMP_FILE:
            if (m_bmp.empty())
                m_bmp = Encode(m_bitmap, wxBITMAP_TYPE_BMP);
            return m_bmp;
        case ClipboardEncoding::DIB:
            if (m_dib.empty()) {
                const std::vector<unsigned char> file = Encode(m_bitmap, wxBITMAP_TYPE_BMP);
                // Without this check an empty encoding would put the start iterator past the end.
                // A 1,014-byte file leaves a DIB of 1,000 bytes.
                if (file.size() > BMP_FILE_HEADER)
                    m_dib.assign(file.begin() + BMP_FILE_HEADER, file.end());
            }
            return m_dib;
        }
    }
    return NOTHING;
}

size_t clipboardimage::GetDataSize(const wxDataFormat& format) const
{
    return Encoded(format).size();
}

bool clipboardimage::GetDataHere(const wxDataFormat& format, void* buf) const
{
    // The encoding GetDataSize measured comes back from the cache here, so the copy fits a buffer
    // of that size.
    const std::vector<unsigned char>& bytes = Encoded(format);
    if (bytes.empty())
        return false;
    std::memcpy(buf, bytes.data(), bytes.size());
    return true;
}

bool clipboardimage::SetData(const wxDataFormat& /*format*/, size_t /*len*/, const void* /*buf*/)
{
    // Refuses all data, in line with the count of 0 that GetFormatCount gives for Set.
    return false;
}
