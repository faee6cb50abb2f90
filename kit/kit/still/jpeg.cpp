// JPEG writer over libjpeg. error_exit longjmps back to EncodeJpeg; nothing
// with a destructor may live in the frames a longjmp skips.
#include "kit/still/jpeg.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <jerror.h>  // ERREXIT and the standard message codes

#include <csetjmp>
#include <vector>

#include "kit/still/writer.h"

namespace still {

namespace {

constexpr size_t JPEG_OUTPUT_BUFFER = 4096;

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first, so the library's pointer is ours
    jmp_buf jump;
    CxImage* image;
};

void OnJpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    err->image->SetLastError(message);
    std::longjmp(err->jump, 1);
}

// The library's warnings are not failures and the program reports nothing.
void OnJpegMessage(j_common_ptr) {}

struct JpegDestination {
    jpeg_destination_mgr pub;  // first, so the library's pointer is ours
    CxFile* stream;
    JOCTET* buffer;
};

void OnJpegInitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = JPEG_OUTPUT_BUFFER;
}

boolean OnJpegEmptyBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    // The whole buffer is due here, whatever free_in_buffer says.
    if (dest->stream->Write(dest->buffer, 1, JPEG_OUTPUT_BUFFER) != JPEG_OUTPUT_BUFFER)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = JPEG_OUTPUT_BUFFER;
    return TRUE;
}

void OnJpegTermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    const size_t count = JPEG_OUTPUT_BUFFER - dest->pub.free_in_buffer;
    if (count > 0 && dest->stream->Write(dest->buffer, 1, count) != count)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    if (!dest->stream->Flush() || dest->stream->Error())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

bool EncodeJpeg(CxImage& image, CxFile* stream)
{
    if (!CanEncodeTrueColor(image, stream, "JPEG"))
        return false;

    const uint32_t w = image.GetWidth();
    const uint32_t h = image.GetHeight();
    if (w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION) {
        image.SetLastError("JPEG: image too large");
        return false;
    }

    // Before setjmp, so the error path cannot leak them.
    std::vector<JOCTET> outputBuffer(JPEG_OUTPUT_BUFFER);
    std::vector<JSAMPLE> row(static_cast<size_t>(w) * 3);
    JSAMPROW rowPointer = row.data();

    jpeg_compress_struct cinfo = {};  // zeroed: an early error may destroy it before create
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegErrorExit;
    err.pub.output_message = OnJpegMessage;
    err.image = &image;

    JpegDestination dest;
    dest.pub.init_destination = OnJpegInitDestination;
    dest.pub.empty_output_buffer = OnJpegEmptyBuffer;
    dest.pub.term_destination = OnJpegTermDestination;
    dest.stream = stream;
    dest.buffer = outputBuffer.data();

    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }

    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;

    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, image.GetJpegQualityInt(), FALSE);

    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.comp_info[1].h_samp_factor = 1;
    cinfo.comp_info[1].v_samp_factor = 1;
    cinfo.comp_info[2].h_samp_factor = 1;
    cinfo.comp_info[2].v_samp_factor = 1;

    // Every codec option is 0: Huffman, not arithmetic; standard tables;
    // sequential; no smoothing.
    cinfo.arith_code = FALSE;
    cinfo.optimize_coding = FALSE;
    cinfo.smoothing_factor = 0;

    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = static_cast<UINT16>(image.GetXDPI());
    cinfo.Y_density = static_cast<UINT16>(image.GetYDPI());

    jpeg_start_compress(&cinfo, TRUE);
    for (uint32_t y = h; y-- > 0;) {  // stored bottom-up, JPEG is top-down
        CopyRowAsRgb(image, y, rowPointer);
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace still
