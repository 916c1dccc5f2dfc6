#include "SystemSymbols.h"

#include "platform/BundledFonts.h"

#include <QFontDatabase>
#include <QHash>

namespace {
const QString kFontFile = QStringLiteral("MaterialIcons-Regular.ttf");
// Where the Debian package puts it.
const QString kSystemFolder = QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont");

const QHash<QString, char16_t> &table()
{
    static const QHash<QString, char16_t> symbols = {
        {QStringLiteral("xmark"), 0xe5cd},                             // close
        {QStringLiteral("rectangle.portrait.and.arrow.right"), 0xe9ba}, // logout
        {QStringLiteral("trash"), 0xe872},                             // delete
        {QStringLiteral("info.circle"), 0xe88e},                       // info
        {QStringLiteral("globe"), 0xe894},                             // language
        {QStringLiteral("checkmark"), 0xe5ca},                         // check
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},             // check_circle
        {QStringLiteral("clock"), 0xe8b5},                             // schedule
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},                 // cancel
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},     // warning
        {QStringLiteral("square.and.arrow.up"), 0xe2c6},               // file_upload
    };
    return symbols;
}
} // namespace

QUrl SystemSymbols::fontUrl()
{
    static const QUrl url = [] {
        const QString path = BundledFonts::locate(kFontFile, kSystemFolder);
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }();
    return url;
}

QString SystemSymbols::fontFamily()
{
    // Once for the process rather than once per drawn symbol.
    static const QString family = [] {
        const QUrl url = fontUrl();
        if (url.isEmpty())
            return QString();
        const int id = QFontDatabase::addApplicationFont(url.toLocalFile());
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

QString SystemSymbols::glyph(const QString &name)
{
    const auto found = table().constFind(name);
    return found == table().constEnd() ? QString() : QString(QChar(*found));
}

QStringList SystemSymbols::names() { return table().keys(); }
