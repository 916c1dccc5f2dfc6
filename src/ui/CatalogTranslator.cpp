#include "CatalogTranslator.h"

#include "app/Localization.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QQmlEngine>

QString CatalogTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText || !*sourceText)
        return {};
    const QString key = QString::fromUtf8(sourceText);
    return L10n::tr(key);
}

void CatalogTranslator::installLiveTranslation(QQmlEngine &engine)
{
    static CatalogTranslator *translator = [] {
        auto *t = new CatalogTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(t);
        return t;
    }();
    Q_UNUSED(translator);
    engine.addImportPath(QStringLiteral("qrc:/"));
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, &engine,
                                                [engine = &engine](const QVariant &) { engine->retranslate(); });
}
