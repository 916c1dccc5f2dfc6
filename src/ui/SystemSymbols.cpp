#include "SystemSymbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {
const QString kFontFile = QStringLiteral("MaterialIcons-Regular.ttf");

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
        QStringList folders;
        if (QCoreApplication::instance())
            folders << QCoreApplication::applicationDirPath() + QStringLiteral("/Fonts");
        // Where the Debian package puts it.
        folders << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont");
        for (const QString &folder : folders) {
            const QFileInfo info(QDir(folder), kFontFile);
            if (info.isFile())
                return QUrl::fromLocalFile(info.absoluteFilePath());
        }
        return QUrl();
    }();
    return url;
}

QString SystemSymbols::glyph(const QString &name)
{
    const auto found = table().constFind(name);
    return found == table().constEnd() ? QString() : QString(QChar(*found));
}

QStringList SystemSymbols::names() { return table().keys(); }
