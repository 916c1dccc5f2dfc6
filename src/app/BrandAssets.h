#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// The application's resource bundle (a folder beside the executable) and the brand images.
class CorvaneBrandAssets {
public:
    static const QString resourceBundleName; // "NimbrelClientMac_NimbrelClientMac.bundle"
    // The name the application goes by in the window, its menus and the system.
    static const QString productName; // "nimbrel"
    // The bundle's folder; absent when it exists in none of the places looked at.
    static std::optional<QString> resourceBundlePath();
    static std::optional<QImage> applicationIconImage();
    // The path of a resource of the bundle, when it exists: a file of the bundle's folder (or of its
    // platform-badge folder), a bundled font where its package installed it, or a compiled-in file
    // (":/..."), in that order.
    static std::optional<QString> resourcePath(const QString &name, const QString &extension);

    // The logo's file (the views draw it from there): "BrandLogo.png", else the icon's file.
    static std::optional<QString> logoImagePath();

    // The lookups over explicit folders, in order (tests): the first file that loads as an image,
    // trying every extension in a folder before the next folder.
    static std::optional<QString> imagePath(const QStringList &folders, const QString &name, const QStringList &extensions);
    static std::optional<QImage> image(const QStringList &folders, const QString &name, const QStringList &extensions);
    static std::optional<QString> logoImagePath(const QStringList &folders);
    static std::optional<QString> findBundle(const QStringList &candidates);
};
