/*
 * Finds the application's resource bundle and brand images on disk and hands back paths or decoded
 * pictures, with an empty optional when nothing fits. The bundle is looked for near the
 * executable, and its folder then feeds both the resource lookup and the image search. Image
 * lookups go through one helper that requires a file to decode, while the resource lookup asks
 * just for existence. The variants without arguments keep their first answer for the life of the
 * process, so they should first be called once the application object exists.
 */
#include "BrandAssets.h"

#include "platform/BundledFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

const QString CorvaneBrandAssets::resourceBundleName = QStringLiteral("NimbrelClientMac_NimbrelClientMac.bundle");
const QString CorvaneBrandAssets::productName = QStringLiteral("nimbrel");

namespace {
const QString iconName = QStringLiteral("AppIcon");
const QString logoName = QStringLiteral("BrandLogo");
const QStringList iconExtensions = {QStringLiteral("icns"), QStringLiteral("png")};
// Folders of the bundle that hold resources: its top and the platform badges.
const QStringList bundleResourceFolders = {QString(), QStringLiteral("/PlatformLogos")};
// Resources compiled into the executable by the libraries that own them (the printer's emoji atlas).
const QStringList compiledResourceFolders = {QStringLiteral(":/Emoji/")};

QStringList bundleCandidates()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // Order is priority: findBundle takes the first candidate that is a folder. With the
    // executable in /opt/x/bin the places are /opt/x/Resources, /opt/x/bin itself and
    // /opt/x/share/nimbrel.
    return {
        appDir + QStringLiteral("/../Resources/") + CorvaneBrandAssets::resourceBundleName,
        appDir + u'/' + CorvaneBrandAssets::resourceBundleName,
        appDir + QStringLiteral("/../share/nimbrel/") + CorvaneBrandAssets::resourceBundleName,
    };
}

QStringList imageFolders()
{
    // The main bundle's own resources come first; here that is the executable's folder.
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (const auto bundle = CorvaneBrandAssets::resourceBundlePath())
        folders.append(*bundle);
    return folders;
}

// The first file that decodes, with its picture: deciding needs the decoding anyway.
std::optional<std::pair<QString, QImage>> firstImage(const QStringList &folders, const QString &name,
                                                     const QStringList &extensions)
{
    for (const QString &folder : folders) {
        for (const QString &extension : extensions) {
            const QString path = folder + u'/' + name + u'.' + extension;
            // A missing file is skipped cheaply here; one that exists but does not decode, such as
            // an icns without a plugin for it, lets the search go on to png.
            if (!QFileInfo::exists(path))
                continue;
            QImage image(path);
            if (!image.isNull())
                return std::pair{path, std::move(image)};
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> CorvaneBrandAssets::findBundle(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // isDir follows symbolic links, and canonicalPath then resolves them and the ".." parts,
        // so callers get the real folder.
        if (QFileInfo(candidate).isDir())
            return QDir(candidate).canonicalPath();
    }
    return std::nullopt;
}

std::optional<QString> CorvaneBrandAssets::resourceBundlePath()
{
    static const std::optional<QString> path = findBundle(bundleCandidates());
    return path;
}

std::optional<QString> CorvaneBrandAssets::resourcePath(const QString &name, const QString &extension)
{
    const QString fileName = name + u'.' + extension;
    if (const auto bundle = resourceBundlePath()) {
        for (const QString &folder : bundleResourceFolders) {
            // The empty folder entry leaves the bundle path as it is, so its top is searched
            // before PlatformLogos.
            const QFileInfo info(QDir(*bundle + folder), fileName);
            if (info.isFile())
                return info.absoluteFilePath();
        }
    }
    // The fonts are used where their package installed them rather than copied into the bundle.
    for (const QString &font : BundledFonts::fontFiles()) {
        // The whole file name must match, case included.
        if (QFileInfo(font).fileName() == fileName)
            return font;
    }
    for (const QString &prefix : compiledResourceFolders) {
        if (QFileInfo::exists(prefix + fileName))
            return prefix + fileName;
    }
    return std::nullopt;
}

std::optional<QString> CorvaneBrandAssets::imagePath(const QStringList &folders, const QString &name,
                                                     const QStringList &extensions)
{
    if (auto found = firstImage(folders, name, extensions))
        return std::move(found->first);
    return std::nullopt;
}

std::optional<QImage> CorvaneBrandAssets::image(const QStringList &folders, const QString &name,
                                                const QStringList &extensions)
{
    if (auto found = firstImage(folders, name, extensions))
        return std::move(found->second);
    return std::nullopt;
}

std::optional<QString> CorvaneBrandAssets::logoImagePath(const QStringList &folders)
{
    // The logo is tried in all folders before the icon in any: a BrandLogo.png in the second
    // folder wins over an AppIcon.icns in the first.
    if (auto logo = imagePath(folders, logoName, {QStringLiteral("png")}))
        return logo;
    return imagePath(folders, iconName, iconExtensions);
}

std::optional<QString> CorvaneBrandAssets::logoImagePath()
{
    static const std::optional<QString> path = logoImagePath(imageFolders());
    return path;
}

std::optional<QImage> CorvaneBrandAssets::applicationIconImage()
{
    static const std::optional<QImage> icon = image(imageFolders(), iconName, iconExtensions);
    return icon;
}
