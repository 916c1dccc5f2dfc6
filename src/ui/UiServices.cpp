#include "UiServices.h"

#include "app/BrandAssets.h"

#include <QVariantMap>

UiServices::UiServices(QObject *parent) : QObject(parent)
{
    connect(&AppLocalization::shared(), &AppLocalization::codeChanged, this, &UiServices::languageLabelChanged);
}

QVariantList UiServices::languageOptions() const
{
    QVariantList list;
    for (const auto &option : AppLanguagePickerModel::options())
        list.append(QVariantMap{{QStringLiteral("code"), option.code}, {QStringLiteral("name"), option.name}});
    return list;
}

QString UiServices::languageLabel() const { return AppLanguagePickerModel::label(AppLocalization::shared().code()); }

QUrl UiServices::logoUrl() const
{
    // The logo as a file of the bundle; the page falls back to the text wordmark without one.
    if (!CorvaneBrandAssets::logoImage())
        return {};
    if (auto path = CorvaneBrandAssets::resourcePath(QStringLiteral("BrandLogo"), QStringLiteral("png")))
        return QUrl::fromLocalFile(*path);
    if (auto path = CorvaneBrandAssets::resourcePath(QStringLiteral("AppIcon"), QStringLiteral("png")))
        return QUrl::fromLocalFile(*path);
    return {};
}

QString UiServices::productName() const { return QStringLiteral("nimbrel"); }

void UiServices::chooseLanguage(const QString &code) { AppLocalization::shared().setCode(code); }
