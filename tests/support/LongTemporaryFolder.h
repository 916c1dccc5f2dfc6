#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A test's own fresh folder ("<name>-XXXXXX"), made as a test makes one in TMPDIR: in this run's
// temporary folder when `length` is 0, else in a user's temporary folder whose path is `length`
// characters long (longer only when a fresh folder here already is). Removed with the object.
class LongTemporaryFolder {
public:
    LongTemporaryFolder(int length, const QString &name)
    {
        QString parent = QDir::tempPath();
        if (length > 0) {
            m_user.emplace();
            const int padding = length - int(m_user->path().size()) - 1;
            parent = padding > 0 ? m_user->path() + u'/' + QString(padding, u'l') : m_user->path();
            if (!m_user->isValid() || !QDir().mkpath(parent))
                return;
        }
        m_folder.emplace(parent + u'/' + name + QStringLiteral("-XXXXXX"));
    }
    bool isValid() const { return m_folder && m_folder->isValid(); }
    QString path() const { return m_folder ? m_folder->path() : QString(); }

private:
    std::optional<QTemporaryDir> m_user;
    std::optional<QTemporaryDir> m_folder;
};
