// Draws the live platforms' badges for the resource bundle from their SVG sources in
// resources/platform-logos: a plain rounded tile with a simple geometric glyph per platform (a
// note, a bag). They only tell the platforms apart at a glance; the platforms' own logos are not
// ours to ship. Beside them goes the fan badge that the comment rows show for viewers who wear
// the streamer's fan badge, the same on every platform.
//
// usage: nimbrel-platform-badges <output folder> <SVG source folder>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cstdio>

namespace {
constexpr int kSize = 128;

// A platform mark from its SVG source, rendered at the badge size.
QImage svgBadge(const QString &path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, kSize, kSize));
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

// Plain shapes on a QImage, SVG ones included, need no application object (text would: fonts need a QGuiApplication),
// so the build runs this without any display platform.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nimbrel-platform-badges <output folder> <SVG source folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QDir sources(QString::fromLocal8Bit(argv[2]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    for (const char *name : {"platform-tiktok", "platform-shopee"}) {
        const QString base = QString::fromLatin1(name);
        const QImage badge = svgBadge(sources.filePath(base + QStringLiteral(".svg")));
        if (badge.isNull() || !badge.save(folder.filePath(base + QStringLiteral(".png")))) {
            std::fprintf(stderr, "nimbrel-platform-badges: cannot draw %s\n", name);
            return 1;
        }
    }
    return fansBadge().save(folder.filePath(QStringLiteral("fans-logo.png"))) ? 0 : 1;
}
