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
