#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Everything under the folder whose mode lets anyone but the owner in, links aside, each as
// "mode path": what a private profile or data folder must never hold.
inline QStringList openToOthers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode)
            && (info.st_mode & 0077) != 0)
            found.append(QString::number(info.st_mode & 0777, 8) + QLatin1Char(' ') + path);
    }
    return found;
}
