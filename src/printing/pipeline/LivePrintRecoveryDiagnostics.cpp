#include "LivePrintRecoveryDiagnostics.h"

#include "printing/pipeline/NimbrelPrintStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>

const QString LivePrintRecoveryDiagnostics::folder = QStringLiteral("Diagnostics");
const QString LivePrintRecoveryDiagnostics::fileName = QStringLiteral("live-print.log");
const QString LivePrintRecoveryDiagnostics::previousFileName = QStringLiteral("live-print.previous.log");

namespace {
std::mutex &logLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

void LivePrintRecoveryDiagnostics::record(const QString &candidateId, const QString &stage)
{
    std::lock_guard guard(logLock());
    const auto directory = NimbrelPrintStorage::directory(folder);
    if (!directory || !QDir().mkpath(*directory))
        return;
    const QDir dir(*directory);
    const QString path = dir.filePath(fileName);
    const QFileInfo info(path);
    if (info.exists() && info.size() > rotationBytes) {
        QFile::remove(dir.filePath(previousFileName));
        if (!QFile::rename(path, dir.filePath(previousFileName)))
            return;
    }
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral(" candidate=")
                             + candidateId + QStringLiteral(" stage=") + stage + u'\n')
                                .toUtf8();
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(line);
        file.close();
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(line);
    file.commit();
}
