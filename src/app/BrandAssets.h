#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// The application's resource bundle (a folder beside the executable) and the brand images.
class CorvaneBrandAssets {
public:
    static const QString resourceBundleName; // "NimbrelClientMac_NimbrelClientMac.bundle"
    // The bundle's folder; absent when it exists in none of the places looked at.
    static std::optional<QString> resourceBundlePath();
    static std::optional<QImage> applicationIconImage();
    static std::optional<QImage> logoImage();
    // The path of a resource inside the bundle, when it exists.
    static std::optional<QString> resourcePath(const QString &name, const QString &extension);

    // The lookup over explicit folders, in order (tests).
    static std::optional<QImage> image(const QStringList &folders, const QString &name, const QStringList &extensions);
    static std::optional<QString> findBundle(const QStringList &candidates);
};
