#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A field that holds what is typed until the merchant is done with it (a size read as a number
// on leaving) defines a `commitEdit()` function. Whatever acts on a page — a press anywhere
// outside the field (a save, a test print, a tab, a row), a shortcut, a window closing — first
// asks the field being edited to commit, and commits an input method's unfinished text, so a
// save, test print or leave always takes what the merchant typed. The buttons take no focus, so
// without this a field keeps its text and the save reads the value from before.
class EditCommit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit EditCommit(QObject *parent = nullptr);

    // The input method's text and the focused field's (or its nearest ancestor's) `commitEdit()`.
    Q_INVOKABLE static void commitFocused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
