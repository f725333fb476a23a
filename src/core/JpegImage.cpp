/*
 * Pairs JPEG bytes with their decoded picture: Decode keeps the bytes only after DecodeJpeg
 * succeeds, and SaveToFile writes them back unchanged.
 */
#include "core/JpegImage.h"

#include <fstream>
#include <stdexcept>

#include "util/Jpeg.h"

namespace sc {

JpegImage JpegImage::Decode(std::string bytes) {
    JpegImage jpeg;
    std::string message;
    jpeg.image_ = DecodeJpeg(bytes, &message);
    if (jpeg.image_.isNull()) throw std::runtime_error(!message.empty() ? message : "Not a JPEG file");
    jpeg.data_ = std::move(bytes);
    return jpeg;
}

void JpegImage::SaveToFile(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
    out.close();
    // Checked after close, so a failure while flushing is reported too.
    if (!out) throw std::runtime_error("Erro ao gravar " + path.string());
}

}  // namespace sc
