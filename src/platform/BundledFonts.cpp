#include "BundledFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <mutex>

namespace {
const QString kRegularFile = QStringLiteral("NotoSansCJK-Regular.ttc");
const QString kBoldFile = QStringLiteral("NotoSansCJK-Bold.ttc");
const QString kFamily = QStringLiteral("Noto Sans CJK JP");

QStringList searchFolders()
{
    QStringList folders;
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        folders << appDir + QStringLiteral("/Fonts") << appDir
                << appDir + QStringLiteral("/../share/nimbrel/Fonts");
    }
    // The fonts-noto-cjk package.
    folders << QStringLiteral("/usr/share/fonts/opentype/noto");
    return folders;
}

QString locate(const QString &fileName)
{
    for (const QString &folder : searchFolders()) {
        const QFileInfo info(QDir(folder), fileName);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}
} // namespace

QStringList BundledFonts::fontFiles()
{
    QStringList files;
    for (const QString &name : {kRegularFile, kBoldFile}) {
        const QString path = locate(name);
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

void BundledFonts::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const QString &file : fontFiles())
            QFontDatabase::addApplicationFont(file); // a failure leaves the platform's default face
    });
}

QString BundledFonts::labelFamily()
{
    return kFamily;
}

QFont BundledFonts::labelFont(int pixelSize, bool bold)
{
    ensureRegistered();
    QFont font(kFamily);
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}
