#pragma once

// The capture console view as its tests show it: in a window of its own at a given size, with
// comments of the platforms' shape.

#include "capture/LocalLiveTestModel.h"
#include "ui/CatalogTranslator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

struct ConsoleRig {
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow window;
    QQuickItem *view = nullptr;
    QString error;

    // Embedded: as a page of the shell, else as the console's own window. False (`error` says why)
    // when the view cannot be made or shown.
    bool show(QSize size, bool embedded)
    {
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/LocalLiveTestView.qml")));
        object.reset(component.createWithInitialProperties({{QStringLiteral("embedded"), embedded}}));
        view = qobject_cast<QQuickItem *>(object.get());
        error = component.errorString();
        if (!view)
            return false;
        window.resize(size);
        view->setParentItem(window.contentItem());
        view->setSize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // The tab model of "tiktok", "shopee" or "facebook".
    LocalLiveTestModel *model(const QString &platform) const
    {
        auto *console = view->property("testConsole").value<QObject *>();
        return qobject_cast<LocalLiveTestModel *>(console->property(qPrintable(platform)).value<QObject *>());
    }

    // Comment `number` of a viewer; "%1" in `name` and `text` stands for the number.
    static LocalLiveComment comment(int number, const QString &name, const QString &text)
    {
        LocalLiveComment c;
        c.id = QString::number(number);
        c.userID = QStringLiteral("viewer-%1").arg(number);
        c.userName = name.arg(number);
        c.text = text.arg(number);
        c.initial = number == 1;
        return c;
    }
};
