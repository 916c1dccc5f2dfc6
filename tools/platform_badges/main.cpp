// Draws the live platforms' badges for the resource bundle: a plain rounded tile with a simple
// geometric glyph per platform (a note, a bag). They only tell the platforms apart at a glance;
// the platforms' own logos are not ours to ship. Beside them goes the fan badge that the comment
// rows show for viewers who wear the streamer's fan badge, the same on every platform.
//
// usage: nimbrel-platform-badges <output folder>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {
constexpr int kSize = 128;

QImage tile(const QColor &background)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(4, 4, kSize - 8, kSize - 8), 28, 28);
    return image;
}

QImage noteBadge()
{
    QImage image = tile(QColor(242, 242, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(17, 17, 17));
    painter.drawEllipse(QRectF(34, 74, 30, 24));         // note head
    painter.drawRect(QRectF(56, 30, 8, 58));             // stem
    QPainterPath flag;                                    // flag
    flag.moveTo(64, 30);
    flag.cubicTo(74, 34, 92, 40, 90, 60);
    flag.cubicTo(86, 50, 76, 46, 64, 46);
    flag.closeSubpath();
    painter.drawPath(flag);
    return image;
}

QImage bagBadge()
{
    QImage image = tile(QColor(253, 237, 234));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(238, 77, 45);
    painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(48, 32, 32, 44), 0, 180 * 16); // handle
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    QPainterPath body; // a carrier bag, wider at the bottom
    body.moveTo(36, 46);
    body.lineTo(92, 46);
    body.lineTo(100, 102);
    body.lineTo(28, 102);
    body.closeSubpath();
    painter.drawPath(body);
    painter.setBrush(QColor(253, 237, 234)); // the handle's holes
    painter.drawEllipse(QPointF(50, 56), 4, 4);
    painter.drawEllipse(QPointF(78, 56), 4, 4);
    return image;
}
// A lit, round badge with a white heart: warm gradient, a light rim and a soft highlight, so it
// still reads as a badge when drawn at 18 points.
QImage fansBadge()
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient glow(QPointF(16, 8), QPointF(112, 120));
    glow.setColorAt(0, QColor(255, 176, 64));
    glow.setColorAt(1, QColor(255, 86, 120));
    painter.setPen(QPen(QColor(255, 232, 204), 6));
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(7, 7, kSize - 14, kSize - 14));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 56));
    painter.drawEllipse(QRectF(26, 18, 60, 30));
    QPainterPath heart;
    heart.moveTo(64, 100);
    heart.cubicTo(30, 76, 28, 58, 32, 50);
    heart.cubicTo(38, 36, 58, 34, 64, 52);
    heart.cubicTo(70, 34, 90, 36, 96, 50);
    heart.cubicTo(100, 58, 98, 76, 64, 100);
    heart.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(heart);
    return image;
}
} // namespace

// Plain shapes on a QImage need no application object (text would: fonts need a QGuiApplication),
// so the build runs this without any display platform.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbrel-platform-badges <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    const bool ok = noteBadge().save(folder.filePath(QStringLiteral("platform-tiktok.png")))
                    && bagBadge().save(folder.filePath(QStringLiteral("platform-shopee.png")))
                    && fansBadge().save(folder.filePath(QStringLiteral("fans-logo.png")));
    return ok ? 0 : 1;
}
