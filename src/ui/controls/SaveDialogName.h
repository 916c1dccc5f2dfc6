#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

// Keeps the name in an export's save dialog (the one Qt Quick draws) as the merchant left it:
// the proposed name, or the one they typed, whatever folder they go to. Qt's dialog put the name
// of a folder clicked in its list, or of the folder's first file, in the name's place, and
// batches were saved as "exports/exports.xlsx". A file the merchant picks in the list does take
// the name's place: saving over it is then asked about. UI thread only.
class SaveDialogName : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
public:
    explicit SaveDialogName(QObject *parent = nullptr);

    QString name() const { return m_name; }
    // Follows the save dialog shown in `window` from now on, starting from `name`.
    Q_INVOKABLE void keep(QQuickWindow *window, const QString &name);
    Q_INVOKABLE void stop();

    // Where an export proposes to save `name`: the documents folder when there is one, else home.
    Q_INVOKABLE static QUrl proposedLocation(const QString &name);
    // The local path the dialog answered: a file URL, or the plain path its name field gives (a
    // URL without a scheme); empty for anything else.
    Q_INVOKABLE static QString pathOf(const QVariant &location);
    // The file the merchant chose in the dialog that answered `selected`: the kept name in the
    // folder shown, with `suffix` added when the name has none (Qt's dialog adds it to what it
    // takes for the URL's path, before a "#" in the name), or a file picked in the list.
    Q_INVOKABLE QString chosenPath(const QUrl &selected, const QString &suffix) const;

Q_SIGNALS:
    void nameChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void nameEdited();
    void selectionChanged();
    void folderChanged();

private:
    void setName(const QString &name);
    void restore();

    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_dialog;
    QPointer<QQuickItem> m_field;
    QUrl m_folder;
    QString m_name;
    // A press or key since the dialog last changed folder: only then is a file selected in the
    // list the merchant's pick (after a change the dialog selects one of its own accord).
    bool m_acted = false;
    QList<QMetaObject::Connection> m_connections;
};
