/*
 * Keeps the file name typed into the save dialog that Qt Quick draws, while browsing there would
 * replace it. keep() finds the open dialog in the window's items and follows its name field,
 * selection and folder; a selection is taken as the new name only after a press in the same
 * folder, and otherwise the kept name is written back. chosenPath() then joins that name to the
 * folder last seen. The dialog must already be showing when keep() is called, or there is nothing
 * to follow.
 */
#include "SaveDialogName.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {
// The dialog Qt Quick draws shows as a popup item whose owner is the dialog itself.
QQuickItem *shownDialog(QQuickItem *item)
{
    // Depth first. A hidden pop-up is passed over, but its children are still searched. parent()
    // is the QObject owner here, not the item it is drawn in.
    for (QQuickItem *child : item->childItems()) {
        QObject *owner = child->parent();
        if (child->isVisible() && child->inherits("QQuickPopupItem") && owner && owner->inherits("QQuickFileDialogImpl"))
            return child;
        if (QQuickItem *found = shownDialog(child))
            return found;
    }
    return nullptr;
}

QQuickItem *namedItem(QQuickItem *item, const QString &name)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = namedItem(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

SaveDialogName::SaveDialogName(QObject *parent) : QObject(parent) {}

void SaveDialogName::keep(QQuickWindow *window, const QString &name)
{
    // Calling keep() again starts afresh: without this the earlier connections and event filter
    // would stay beside the new ones.
    stop();
    setName(name);
    QQuickItem *popup = window ? shownDialog(window->contentItem()) : nullptr;
    QObject *dialog = popup ? popup->parent() : nullptr;
    QQuickItem *field = popup ? namedItem(popup, QStringLiteral("fileNameTextField")) : nullptr;
    if (!dialog || !field)
        return;
    m_window = window;
    m_dialog = dialog;
    m_field = field;
    m_folder = dialog->property("currentFolder").toUrl();
    m_acted = false;
    window->installEventFilter(this);
    // Connected by signature because the dialog and field are known here only as plain objects; a
    // wrong signature shows up at run time, not when compiling.
    m_connections = {connect(field, SIGNAL(textEdited()), this, SLOT(nameEdited())),
                     connect(dialog, SIGNAL(selectedFileChanged(QUrl)), this, SLOT(selectionChanged())),
                     connect(dialog, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(folderChanged()))};
    restore();
}

// The name and folder are left as they are, so chosenPath() can still be asked afterwards.
void SaveDialogName::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    m_dialog = nullptr;
    m_field = nullptr;
}

void SaveDialogName::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void SaveDialogName::nameEdited()
{
    if (m_field)
        setName(m_field->property("text").toString());
}

void SaveDialogName::selectionChanged()
{
    if (!m_dialog)
        return;
    // The selection may change before the folder's own signal arrives. A click that opens a folder
    // sets m_acted, but the different folder clears it here, so a file selected along with the
    // move does not become the name.
    const QUrl folder = m_dialog->property("currentFolder").toUrl();
    if (folder != m_folder) {
        m_folder = folder;
        m_acted = false;
    }
    const QUrl selected = m_dialog->property("selectedFile").toUrl();
    const QFileInfo file(selected.isLocalFile() ? selected.toLocalFile() : QString());
    if (m_acted && file.isFile()) {
        setName(file.fileName());
        return;
    }
    restore();
}

void SaveDialogName::folderChanged()
{
    if (!m_dialog)
        return;
    m_folder = m_dialog->property("currentFolder").toUrl();
    m_acted = false;
    restore();
}

// Only notes that the user did something; returning false lets the press go on to the dialog.
bool SaveDialogName::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        m_acted = true;
    return false;
}

// Each property is written only when it differs, so a selectionChanged() set off by the write
// finds nothing more to do. An empty name is not written back.
void SaveDialogName::restore()
{
    if (!m_dialog || !m_field || m_name.isEmpty())
        return;
    // The dialog's own name property places the name in the folder shown; the field follows it.
    if (m_dialog->property("fileName").toString() != m_name)
        m_dialog->setProperty("fileName", m_name);
    if (m_field->property("text").toString() != m_name)
        m_field->setProperty("text", m_name);
}

QString SaveDialogName::chosenPath(const QUrl &selected, const QString &suffix) const
{
    const QString folder = m_folder.isLocalFile() ? m_folder.toLocalFile() : QString();
    if (m_name.isEmpty() || folder.isEmpty())
        return pathOf(selected);
    QString name = m_name;
    // With suffix "csv", "report" becomes "report.csv", while "report.txt" and "report.v2" stay as
    // typed because they already have a suffix.
    if (QFileInfo(name).suffix().isEmpty() && !suffix.isEmpty())
        name += u'.' + suffix;
    return QDir(folder).filePath(name);
}

QUrl SaveDialogName::proposedLocation(const QString &name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be named by the system without existing; the home folder stands in
    // then.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

// Gives an absolute local path or an empty string: relative names and URLs of other schemes come
// back empty.
QString SaveDialogName::pathOf(const QVariant &location)
{
    if (location.metaType() == QMetaType::fromType<QString>()) {
        const QString text = location.toString();
        return QFileInfo(text).isAbsolute() ? text : QString();
    }
    const QUrl url = location.toUrl();
    if (url.isLocalFile())
        return url.toLocalFile();
    if (!url.scheme().isEmpty() || url.isEmpty())
        return {};
    // A name typed into the dialog comes back as a path read as a URL: "#" and "?" in it were
    // taken for a fragment and a query, so the three are put together again as typed.
    QString path = url.path(QUrl::FullyDecoded);
    // "/tmp/a?b#c" arrives as path "/tmp/a", query "b" and fragment "c". The query must be added
    // first, and testing hasQuery() rather than its text keeps a lone "?" at the end.
    if (url.hasQuery())
        path += u'?' + url.query(QUrl::FullyDecoded);
    if (url.hasFragment())
        path += u'#' + url.fragment(QUrl::FullyDecoded);
    return QFileInfo(path).isAbsolute() ? path : QString();
}
