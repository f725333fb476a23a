/*
 * Decodes JPEG bytes into a QImage with libjpeg, whose fatal errors become a longjmp back into
 * Decode, which then returns false with the library's message; DecodeJpeg wraps it and turns
 * failure into a null image.
 */
#include "util/Jpeg.h"

#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace sc {
namespace {

// pub must stay the first member, because OnError casts the library's error pointer back to the
// whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The library expects error_exit not to return, so the jump is the only way out.
void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings (a truncated tail, say) stay quiet

// Decodes into `image`; returns false with the library's message on failure. Kept free of objects
// with destructors between setjmp and the library calls that may jump back.
bool Decode(std::string_view bytes, QImage& image, char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.output_message = OnMessage;
    err.message[0] = '\0';
    // Reached a second time, with a nonzero value, after OnError jumps; the decompressor is
    // destroyed to free what the library allocated.
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                   gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) {
        std::snprintf(message, JMSG_LENGTH_MAX, "imagem grande demais");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library writes each row straight into the image: one byte per pixel for grayscale
        // and three for RGB, matching the formats chosen above.
        JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

QImage DecodeJpeg(std::string_view bytes, std::string* message) {
    QImage image;
    char text[JMSG_LENGTH_MAX] = {};
    if (!bytes.empty() && Decode(bytes, image, text)) return image;
    if (message) *message = text;
    return {};
}

}  // namespace sc
