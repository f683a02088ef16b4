/*
 * Turns packed bitmaps into images and draws them stretched, either into a given draw context or
 * as the picture of a dialog label. drawDibToDev first gets an image, with white replaced where
 * asked, then crops, inverts and stretches it. showDlgBitmap uses the same path on a pixmap the
 * size of the label.
 */
#include "tarnis32/dialogs/dib_drawing.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/model/bitmap_file.h"

#include <QLabel>
#include <QPainter>

#include <cstring>
#include <vector>

namespace {

// A copy of the packed bitmap whose first white palette entry shows the
// transparent colour; the caller's bitmap stays as it was.
QImage imageWithTransparent(const void *packed, COLORREF transparent) {
    // Replacing white by white changes nothing, so the copy is saved.
    if (transparent == 0xFFFFFF) return packedBitmapImage(packed);
    auto *header = static_cast<const BITMAPINFOHEADER *>(packed);
    size_t size = size_t(gsize(const_cast<void *>(packed)));
    int colours = bitmapColorCount(header);
    // Only a bitmap with a palette that lies wholly inside its memory block can be recoloured;
    // others are drawn unchanged.
    if (header->biBitCount >= 24 || colours <= 0 || size < header->biSize + size_t(colours) * 4)
        return packedBitmapImage(packed);
    auto *copy = static_cast<unsigned char *>(galloc(unsigned(size)));
    if (!copy) return {};
    std::memcpy(copy, packed, size);
    unsigned char *palette = copy + header->biSize;
    for (int i = 0; i < colours; ++i) {
        unsigned char *entry = palette + 4 * i;
        if (entry[0] == 0xFF && entry[1] == 0xFF && entry[2] == 0xFF) {
            // Palette entries are blue, green, red: the colour's bytes swapped.
            COLORREF c = swapRedBlue(transparent);
            // For pure red, 0x0000FF, the swap gives 0xFF0000, so the entry becomes 0, 0, 0xFF in
            // blue, green, red order.
            entry[0] = uint8_t(c & 0xFF);
            entry[1] = uint8_t((c >> 8) & 0xFF);
            entry[2] = uint8_t((c >> 16) & 0xFF);
            break;
        }
    }
    QImage image = packedBitmapImage(copy);
    gfree(copy);
    return image;
}

} // namespace

void drawDibToDev(tn::ui::DrawContext *dc, int x, int y, int width, int height, const void *packed,
                  int srcWidth, int srcHeight, bool invert, COLORREF transparent) {
    if (!dc || !packed || !dc->painter()) return;
    // The mask drops the top byte, so the comparison with white sees the colour alone.
    QImage image = imageWithTransparent(packed, transparent & 0xFFFFFF);
    if (image.isNull()) return;
    // Zero, negative or oversized extents fall back to the whole image, which keeps the crop
    // inside it.
    if (srcWidth <= 0 || srcWidth > image.width()) srcWidth = image.width();
    if (srcHeight <= 0 || srcHeight > image.height()) srcHeight = image.height();
    if (srcWidth != image.width() || srcHeight != image.height()) image = image.copy(0, 0, srcWidth, srcHeight);
    if (invert) image.invertPixels();
    dc->drawImage(x, y, x + width, y + height, image);
}

extern "C" void showDlgBitmap(TnWindow window, int id, const void *packed) {
    auto *dialog = dynamic_cast<tn::ui::QtDlgHandle *>(tn::ui::findDlgHandle(window));
    auto *label = dialog ? qobject_cast<QLabel *>(dialog->itemWidget(id)) : nullptr;
    if (!label) return;
    QPixmap picture(label->size());
    // The white ground is all that remains when packed is null or cannot be drawn.
    picture.fill(Qt::white);
    if (packed) {
        QPainter painter(&picture);
        tn::ui::DrawContext dc(&picture);
        dc.attachPainter(&painter);
        drawDibToDev(&dc, 0, 0, picture.width(), picture.height(), packed, 0, 0, false, 0xFFFFFF);
        dc.attachPainter(nullptr);
    }
    label->setPixmap(picture);
}
