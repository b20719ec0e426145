#pragma once
// Images: system symbols by name (sized by the environment's font, tinted
// with the foreground style) and bitmaps (PNG, JPEG, TIFF where Qt's plugin
// is installed, application icons).
//
// A symbol or bitmap has its natural size until `.resizable()`, after which
// it takes the size offered; combine with `.scaledToFit()` /
// `.scaledToFill()` to keep the aspect ratio.
#include <QImage>
#include <string>

#include "ui/core/View.h"

namespace ui {

enum class Interpolation : uint8_t { none, low, medium, high };
enum class ImageRenderingMode : uint8_t { original, template_ };

class Image : public View {
public:
    struct Data {
        std::string symbol;  // a system symbol name, or empty for a bitmap
        QImage bitmap;
        double scale = 1;  // bitmap pixels per point
        bool resizable = false;
        Interpolation interpolation = Interpolation::medium;
        ImageRenderingMode renderingMode = ImageRenderingMode::original;
    };

    // A system symbol. A name that does not exist draws nothing and has no size.
    explicit Image(std::string systemName);
    explicit Image(const char* systemName) : Image(std::string(systemName)) {}
    explicit Image(QImage bitmap, double scale = 1);
    // A bitmap read from a file or from encoded bytes; empty when unreadable.
    static Image fromFile(const std::string& path);
    static Image fromData(const std::string& bytes);

    Image resizable() const;
    Image interpolation(Interpolation quality) const;
    Image renderingMode(ImageRenderingMode mode) const;

    const Data& data() const { return data_; }
    bool isNull() const;

private:
    explicit Image(Data data);
    Data data_;
};

// The size a symbol takes at a font size: the glyph's em square, a little
// larger than the font so that symbols sit level with text.
double symbolSize(double fontSize);

}  // namespace ui
