#include "UiServices.h"

#include "app/AppQuitPreparation.h"

#include <QDir>
#include <QFileInfo>

#include "app/BrandAssets.h"
#include "pages/settings/TagTemplateEditor.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

namespace {
QPointer<QObject> &publishedUpdateService()
{
    static QPointer<QObject> service;
    return service;
}

// One instance per engine; each is told when the service arrives.
QList<QPointer<UiServices>> &liveServices()
{
    static QList<QPointer<UiServices>> services;
    return services;
}
} // namespace

UiServices::UiServices(QObject *parent) : QObject(parent)
{
    connect(&AppLocalization::shared(), &AppLocalization::codeChanged, this, &UiServices::languageLabelChanged);
    liveServices().removeAll(nullptr);
    liveServices().append(this);
}

QObject *UiServices::updateService() const { return publishedUpdateService(); }

void UiServices::publishUpdateService(QObject *service)
{
    publishedUpdateService() = service;
    liveServices().removeAll(nullptr);
    for (const QPointer<UiServices> &services : std::as_const(liveServices()))
        Q_EMIT services->updateServiceChanged();
}

namespace {
// Each of these names is drawn in its own script's font, never through the fallback of the
// interface font (the CJK face has no layout tables for these scripts, and a fallback chosen for
// the current language may be one without them either).
const QHash<QString, QString> &scriptFonts()
{
    static const QHash<QString, QString> fonts = {
        {QStringLiteral("th"), QStringLiteral("Noto Sans Thai UI")},
        {QStringLiteral("km"), QStringLiteral("Noto Sans Khmer UI")},
        {QStringLiteral("my"), QStringLiteral("Noto Sans Myanmar UI")},
        {QStringLiteral("lo"), QStringLiteral("Noto Sans Lao UI")},
    };
    return fonts;
}
} // namespace

QString UiServices::languageFontFamily(const QString &code) { return scriptFonts().value(code); }

QVariantList UiServices::languageOptions() const
{
    QVariantList list;
    for (const auto &option : AppLanguagePickerModel::options())
        list.append(QVariantMap{{QStringLiteral("code"), option.code},
                                {QStringLiteral("name"), option.name},
                                {QStringLiteral("fontFamily"), languageFontFamily(option.code)}});
    return list;
}

QString UiServices::languageLabel() const { return AppLanguagePickerModel::label(AppLocalization::shared().code()); }

QUrl UiServices::logoUrl() const
{
    // The page falls back to the text wordmark without a logo.
    const auto path = CorvaneBrandAssets::logoImagePath();
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QUrl UiServices::logoOnDarkUrl() const
{
    // The same logo with its wordmark in white, for dark surfaces; it lies beside the logo.
    static const QString logoFile = QStringLiteral("BrandLogo.png");
    static const QString onDarkFile = QStringLiteral("BrandLogoOnDark.png");
    const auto path = CorvaneBrandAssets::logoImagePath();
    if (path && QFileInfo(*path).fileName() == logoFile) {
        const QString onDark = QFileInfo(*path).dir().filePath(onDarkFile);
        if (QFileInfo::exists(onDark))
            return QUrl::fromLocalFile(onDark);
    }
    return logoUrl();
}

QString UiServices::productName() const { return CorvaneBrandAssets::productName; }

void UiServices::chooseLanguage(const QString &code) { AppLocalization::shared().setCode(code); }

QString UiServices::tagSizeText(const QVariant &layout) const
{
    return TagTemplateEditor::labelSizeText(layout.value<TagLayout>());
}

bool UiServices::isQuitAgreed() const { return AppQuitPreparation::shared().isQuitAgreed(); }

void UiServices::requestQuit() { requestQuitFrom(QString()); }

void UiServices::requestQuitFrom(const QString &source)
{
    using Cause = AppQuitPreparation::Cause;
    const Cause cause = source == u"menu"       ? Cause::quitCommand
                        : source == u"closeKey" ? Cause::closeKey
                        : source == u"window"   ? Cause::windowClose
                                                : Cause::unknown;
    // Later: the window's close event is still being delivered.
    QMetaObject::invokeMethod(this, [cause] { AppQuitPreparation::shared().requestQuit(cause); }, Qt::QueuedConnection);
}
