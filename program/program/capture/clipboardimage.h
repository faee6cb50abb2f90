// The captured bitmap as the clipboard offers it to other programs.
#pragma once

#include <wx/bitmap.h>
#include <wx/dataobj.h>

#include <vector>

// One bitmap in the formats the desktop's programs read (platform/clipboardformats.h:
// image/png and image/bmp on GTK, CF_DIB and "PNG" on Windows), the same
// pixels in each. Each encoding is made the first time another program asks for it.
class clipboardimage : public wxDataObject {
public:
    explicit clipboardimage(const wxBitmap& bitmap);

    wxDataFormat GetPreferredFormat(Direction dir = Get) const override;
    size_t GetFormatCount(Direction dir = Get) const override;
    void GetAllFormats(wxDataFormat* formats, Direction dir = Get) const override;
    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buf) const override;
    bool SetData(const wxDataFormat& format, size_t len, const void* buf) override;

    // The names under which the bitmap is offered, the preferred first.
    static std::vector<wxDataFormat> Formats();

    // The bitmap encoded as format asks (empty when it cannot be).
    std::vector<unsigned char> Bytes(const wxDataFormat& format) const { return Encoded(format); }

private:
    const std::vector<unsigned char>& Encoded(const wxDataFormat& format) const;

    wxBitmap m_bitmap;  // shares the capture's pixels
    mutable std::vector<unsigned char> m_png;
    mutable std::vector<unsigned char> m_bmp;
    mutable std::vector<unsigned char> m_dib;
};
