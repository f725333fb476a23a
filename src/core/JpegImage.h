#pragma once

#include <QImage>
#include <filesystem>
#include <string>

namespace sc {

// A JPEG picture: the stored bytes, checked and decoded by libjpeg. Saving writes the bytes as they
// are (JPEG data, whatever the file's extension).
class JpegImage {
public:
    // Throws std::runtime_error when the bytes are not JPEG data.
    static JpegImage Decode(std::string bytes);

    const std::string& Data() const { return data_; }
    const QImage& Image() const { return image_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // Throws std::runtime_error when the file cannot be written.
    void SaveToFile(const std::filesystem::path& path) const;

private:
    std::string data_;
    QImage image_;
};

}  // namespace sc
