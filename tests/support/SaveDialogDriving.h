#pragma once

// Driving the save dialog Qt Quick draws for an export as a merchant does: a double click on a
// folder in its own list, its up arrow, its name field and its accept button, each waiting until
// the dialog shows the folder it went to. Header-only; the programs that include it link Qt Quick.

#include "support/ScaledWaits.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <functional>

namespace SaveDialogDriving {

// The first visible item under `root` that `matches`.
inline QQuickItem *visibleItemWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (matches(child))
            return child;
        if (QQuickItem *found = visibleItemWhere(child, matches))
            return found;
    }
    return nullptr;
}

inline QQuickItem *visibleNamed(QQuickWindow &window, const QString &name)
{
    return visibleItemWhere(window.contentItem(), [&](QQuickItem *item) { return item->objectName() == name; });
}

// The dialog's name field, once the dialog shows.
inline QQuickItem *nameField(QQuickWindow &window) { return visibleNamed(window, QStringLiteral("fileNameTextField")); }

// The dialog's list shows `folder`: the folder it is in, with as many entries as it lists there
// (every folder, and the files its name filter takes).
inline bool listShows(QQuickWindow &window, QObject *dialog, const QString &folder)
{
    QQuickItem *list = visibleNamed(window, QStringLiteral("fileDialogListView"));
    auto *filter = dialog->property("selectedNameFilter").value<QObject *>();
    const QStringList globs = filter ? filter->property("globs").toStringList() : QStringList();
    const int entries = int(QDir(folder).entryList(globs, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot).size());
    return list && dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder)
           && list->property("count").toInt() == entries;
}

inline QPoint centre(QQuickItem *item, double across = 0.5)
{
    return item->mapToScene(QPointF(item->width() * across, item->height() / 2)).toPoint();
}

// A double click on `folder`'s entry in the dialog's list, as the merchant enters it.
inline bool enterFolder(QQuickWindow &window, QObject *dialog, const QString &folder)
{
    const QString name = QFileInfo(folder).fileName();
    QQuickItem *entry = nullptr;
    if (!QTest::qWaitFor([&] {
            QQuickItem *list = visibleNamed(window, QStringLiteral("fileDialogListView"));
            entry = list ? visibleItemWhere(list, [&](QQuickItem *item) {
                return item->property("fileName").toString() == name && item->property("fileIsDir").toBool();
            })
                         : nullptr;
            return entry != nullptr;
        }, scaledWaitMs(5000)))
        return false;
    QTest::mouseDClick(&window, Qt::LeftButton, {}, centre(entry, 0.3));
    return QTest::qWaitFor([&] { return listShows(window, dialog, folder); }, scaledWaitMs(5000));
}

// The up arrow of the dialog's folder bar.
inline bool goUp(QQuickWindow &window, QObject *dialog)
{
    QQuickItem *bar = visibleItemWhere(window.contentItem(), [](QQuickItem *item) {
        return QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("FolderBreadcrumbBar"));
    });
    auto *up = bar ? bar->property("upButton").value<QQuickItem *>() : nullptr;
    if (!up)
        return false;
    const QString parent = QFileInfo(dialog->property("currentFolder").toUrl().toLocalFile()).absolutePath();
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(up));
    return QTest::qWaitFor([&] { return listShows(window, dialog, parent); }, scaledWaitMs(5000));
}

// A click on the dialog's button that reads `title`.
inline bool clickButton(QQuickWindow &window, const QString &title)
{
    QQuickItem *button = visibleItemWhere(window.contentItem(), [&](QQuickItem *item) {
        return item->property("text").toString() == title
               && QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("Button"));
    });
    if (!button)
        return false;
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(button));
    return true;
}

} // namespace SaveDialogDriving
