#pragma once

#include <QImage>
#include <string>
#include <string_view>

namespace sc {

// JPEG bytes decoded by libjpeg: a grayscale picture as Format_Grayscale8, any other as
// Format_RGB888. A null image when the bytes are no JPEG the library can read, with its message in
// `message` (when given).
QImage DecodeJpeg(std::string_view bytes, std::string* message = nullptr);

}  // namespace sc
