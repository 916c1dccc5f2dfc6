#include "CatalogTranslator.h"

#include "app/Localization.h"
#include "platform/NotificationCenter.h"

#include <QGuiApplication>
#include <QPointer>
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

namespace {
QList<QPointer<QQmlEngine>> &followingEngines()
{
    static QList<QPointer<QQmlEngine>> engines;
    return engines;
}

// The engines installed here and the engine of every window, each once: a window made by an
// engine of its own (the seller centre's) follows the language too.
void retranslateAll()
{
    QList<QQmlEngine *> engines;
    const auto add = [&engines](QQmlEngine *engine) {
        if (engine && !engines.contains(engine))
            engines.append(engine);
    };
    followingEngines().removeAll(nullptr);
    for (const QPointer<QQmlEngine> &engine : std::as_const(followingEngines()))
        add(engine);
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        add(qmlEngine(window));
    for (QQmlEngine *engine : std::as_const(engines))
        engine->retranslate();
    CatalogTranslator::rearrangeLayouts();
}
} // namespace

void CatalogTranslator::installLiveTranslation(QQmlEngine &engine)
{
    static CatalogTranslator *translator = [] {
        auto *t = new CatalogTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(t);
        // Asked before the views' translator, which answers every text.
        QtWordsTranslator::install();
        NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, t,
                                                    [](const QVariant &) { retranslateAll(); });
        return t;
    }();
    Q_UNUSED(translator);
    engine.addImportPath(QStringLiteral("qrc:/"));
    followingEngines().append(&engine);
}

namespace {
void polishLayoutsUnder(QQuickItem *item)
{
    if (item->inherits("QQuickLayout"))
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
