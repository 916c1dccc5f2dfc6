#include "CatalogTranslator.h"

#include "app/Localization.h"
#include "platform/NotificationCenter.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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
        // Asked before the views' translator, which answers every text.
        QtWordsTranslator::install();
        return t;
    }();
    Q_UNUSED(translator);
    engine.addImportPath(QStringLiteral("qrc:/"));
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, &engine,
                                                [engine = &engine](const QVariant &) {
                                                    engine->retranslate();
                                                    rearrangeLayouts();
                                                });
}

namespace {
// The walk meets Qt WebEngine's items, whose classes are built without type information that
// UBSan's vptr check would read. The class is asked here, not through inherits(), whose inline
// body keeps the check.
__attribute__((no_sanitize("vptr"))) void polishLayoutsUnder(QQuickItem *item)
{
    if (item->qt_metacast("QQuickLayout"))
        item->polish();
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        polishLayoutsUnder(child);
}
} // namespace

void CatalogTranslator::rearrangeLayouts()
{
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->contentItem())
            continue;
        // From the root item, so pop-ups in the window's overlay are arranged too.
        QQuickItem *root = quick->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        polishLayoutsUnder(root);
    }
}
