/*
 * Finds the two font collections on disk, adds them to Qt's font database where the system does
 * not already offer them, and builds fonts from them. Both useOnScreen() and labelFont() register
 * first, so a caller need not do so. Labels use the JP family and the screen the SC one, both from
 * the same collection files.
 */
#include "BundledFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <mutex>

namespace {
const QString kRegularFile = QStringLiteral("NotoSansCJK-Regular.ttc");
const QString kBoldFile = QStringLiteral("NotoSansCJK-Bold.ttc");
const QString kFamily = QStringLiteral("Noto Sans CJK JP");
// Where the fonts-noto-cjk package puts them.
const QString kNotoFolder = QStringLiteral("/usr/share/fonts/opentype/noto");
} // namespace

QString BundledFonts::locate(const QString &fileName, const QString &systemFolder)
{
    QStringList folders;
    // The executable's folder is known only once an application object exists; without one, the
    // system folder alone is searched.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        folders << appDir + QStringLiteral("/Fonts") << appDir
                << appDir + QStringLiteral("/../share/nimbrel/Fonts");
    }
    folders << systemFolder;
    // The first match wins, so a copy shipped with the application is preferred to the system's.
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfo info(QDir(folder), fileName);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

QStringList BundledFonts::fontFiles()
{
    QStringList files;
    for (const QString &name : {kRegularFile, kBoldFile}) {
        const QString path = locate(name, kNotoFolder);
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

bool BundledFonts::servedBySystem(const QString &file, const QString &systemFolder)
{
    // Both sides are made absolute and cleaned, so a trailing slash or a ".." step does not make
    // the same folder look different.
    if (QDir::cleanPath(QFileInfo(file).absolutePath()) != QDir::cleanPath(QFileInfo(systemFolder).absoluteFilePath()))
        return false;
    const QString style = QFileInfo(file).fileName() == kBoldFile ? QStringLiteral("Bold") : QStringLiteral("Regular");
    return QFontDatabase::styles(kFamily).contains(style);
}

void BundledFonts::ensureRegistered()
{
    static std::once_flag once;
    // Threads that arrive during the first run wait for it to end, so none goes on with the fonts
    // half registered.
    std::call_once(once, [] {
        for (const QString &file : fontFiles()) {
            // Reading a collection costs 60-80 ms; the package's copy is already in the system's
            // font database, so only a copy shipped beside the application is added.
            if (servedBySystem(file, kNotoFolder))
                continue;
            QFontDatabase::addApplicationFont(file); // a failure leaves the platform's default face
        }
    });
}

void BundledFonts::useOnScreen()
{
    ensureRegistered();
    QFont font = QGuiApplication::font();
    const QString screenFamily = QStringLiteral("Noto Sans CJK SC");
    // A second call would otherwise list the screen family twice and lose the earlier face kept
    // behind it.
    if (font.families().value(0) == screenFamily)
        return;
    font.setFamilies({screenFamily, font.family()});
    QGuiApplication::setFont(font);
}

QString BundledFonts::labelFamily()
{
    return kFamily;
}

QFont BundledFonts::labelFont(int pixelSize, bool bold)
{
    ensureRegistered();
    QFont font(kFamily);
    // Qt refuses a pixel size of zero or less, so such sizes become 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}
