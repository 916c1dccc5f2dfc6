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
    // The page falls back to the text wordmark without a logo.
    const auto path = CorvaneBrandAssets::logoImagePath();
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QString UiServices::productName() const { return CorvaneBrandAssets::productName; }

void UiServices::chooseLanguage(const QString &code) { AppLocalization::shared().setCode(code); }
