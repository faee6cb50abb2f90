// The clipboard's bitmap, encoded on demand through the toolkit's PNG and BMP
// handlers from the one bitmap, so every format holds the same pixels.
#include "program/capture/clipboardimage.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>

namespace {

const char* const BMP_NAMES[] = {"image/bmp", "image/x-bmp", "image/x-MS-bmp"};

bool IsBmp(const wxDataFormat& format)
{
    for (const char* name : BMP_NAMES)
        if (format.GetId() == name)
            return true;
    return false;
}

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
    std::vector<wxDataFormat> formats{wxDataFormat("image/png")};
    for (const char* name : BMP_NAMES)
        formats.emplace_back(name);
    return formats;
}

wxDataFormat clipboardimage::GetPreferredFormat(Direction /*dir*/) const
{
    return wxDataFormat("image/png");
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
    for (const wxDataFormat& format : Formats())
        *formats++ = format;
}

const std::vector<unsigned char>& clipboardimage::Encoded(const wxDataFormat& format) const
{
    if (IsBmp(format)) {
        if (m_bmp.empty())
            m_bmp = Encode(m_bitmap, wxBITMAP_TYPE_BMP);
        return m_bmp;
    }
    if (m_png.empty())
        m_png = Encode(m_bitmap, wxBITMAP_TYPE_PNG);
    return m_png;
}

size_t clipboardimage::GetDataSize(const wxDataFormat& format) const
{
    return Encoded(format).size();
}

bool clipboardimage::GetDataHere(const wxDataFormat& format, void* buf) const
{
    const std::vector<unsigned char>& bytes = Encoded(format);
    if (bytes.empty())
        return false;
    std::memcpy(buf, bytes.data(), bytes.size());
    return true;
}

bool clipboardimage::SetData(const wxDataFormat& /*format*/, size_t /*len*/, const void* /*buf*/)
{
    return false;
}
