#include "tarnis32/dialogs/spot_cone_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace {

QColor rgb(unsigned c) { return QColor(int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF); }

// The cone from the apex down to the bottom, half its angle to each side
// of the vertical.
QPolygonF cone(QPointF apex, double bottom, double degrees) {
    const double half = degrees / 2 * M_PI / 180, spread = (bottom - apex.y()) * std::tan(half);
    return QPolygonF({apex, QPointF(apex.x() - spread, bottom), QPointF(apex.x() + spread, bottom)});
}

// An arc across the cone of that angle at radius r, with its name beside it.
void angleMark(QPainter &p, QPointF apex, double r, double degrees, const QString &name) {
    const QRectF box(apex.x() - r, apex.y() - r, 2 * r, 2 * r);
    // Qt's angles count anticlockwise from three o'clock in 1/16 degree.
    p.drawArc(box, int((270 - degrees / 2) * 16), int(degrees * 16));
    const double a = (90 - degrees / 2 - 6) * M_PI / 180;
    p.drawText(QPointF(apex.x() + (r + 2) * std::cos(a), apex.y() + (r + 2) * std::sin(a) + 4), name);
}

} // namespace

QImage spotConePicture(int width, int height) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image.fill(rgb(kSpotConeBackground));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = image.width(), h = image.height();
    const QPointF apex(w / 2, h * 0.16);
    const double bottom = h * 0.94;
    // Outer cone (phi) wider than the inner one (theta), as the light's defaults.
    const double phi = 70, theta = 36;
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(kSpotConeOuter));
    p.drawPolygon(cone(apex, bottom, phi));
    p.setBrush(rgb(kSpotConeInner));
    p.drawPolygon(cone(apex, bottom, theta));
    p.setPen(QPen(QColor(110, 90, 0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(cone(apex, bottom, phi));
    p.setPen(QPen(Qt::black, 1));
    QFont font = p.font();
    font.setPixelSize(std::max(8, int(h / 9)));
    p.setFont(font);
    angleMark(p, apex, h * 0.62, phi, QString::fromUtf8("\u03C6"));
    angleMark(p, apex, h * 0.40, theta, QString::fromUtf8("\u03B8"));
    // The lamp.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(70, 70, 70));
    const double lamp = std::max(3.0, h * 0.07);
    p.drawRect(QRectF(apex.x() - lamp, apex.y() - 2.2 * lamp, 2 * lamp, 1.6 * lamp));
    p.setBrush(rgb(kSpotConeInner));
    p.drawEllipse(apex, lamp * 0.8, lamp * 0.6);
    return image;
}
