#include "AppDiagnostics.h"

#include "ClientConfiguration.h"
#include "platform/BundleInfo.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(diagnosticsCategory, "Diagnostics")

const QList<QRegularExpression> &redactionPatterns()
{
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral(R"re((?i)(authorization\s*[:=]\s*bearer\s+)[^\s,;]+)re")),
        // A name may stand in JSON form ("name": value) and a value may be quoted.
        QRegularExpression(QStringLiteral(
            R"re((?i)((?:access[-_]?token|passToken|cookie|session)"?\s*[:=]\s*"?)[^\s,;"]+)re")),
    };
    return patterns;
}

// Every further pair of a cookie header: "; name=value" after a cookie name has been seen.
const QRegularExpression &cookiePairPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"re((?i)((?:^|[\r\n])[^\r\n]*?(?:set-)?cookie"?\s*[:=][^\r\n]*))re"));
    return pattern;
}

QString redactCookieLine(QString line)
{
    // Inside a cookie header every "name=value" pair after a semicolon is a secret too.
    static const QRegularExpression pair(QStringLiteral(R"re((;\s*[^=;\s,"]+\s*=\s*)[^;\s,"]+)re"));
    return line.replace(pair, QStringLiteral("\\1<redacted>"));
}

// The writer lives on its own thread so that callers never wait for the file.
class WriterThread : public QThread {
public:
    WriterThread()
    {
        setObjectName(QStringLiteral("DiagnosticLogWriter"));
        start();
        moveContext();
    }
    ~WriterThread() override
    {
        quit();
        wait();
    }
    QObject *context() { return m_context; }

private:
    void moveContext()
    {
        m_context = new QObject;
        m_context->moveToThread(this);
        connect(this, &QThread::finished, m_context, &QObject::deleteLater);
    }
    QObject *m_context = nullptr;
};

QMutex writerMutex;
DiagnosticLogWriter *sharedWriter()
{
    static DiagnosticLogWriter *writer = new DiagnosticLogWriter;
    return writer;
}

WriterThread &writerThread()
{
    static WriterThread *thread = new WriterThread; // lives for the process
    return *thread;
}

void emitSystemLog(AppDiagnostics::Level level, const QString &source, const QString &stage, const QString &message)
{
    const QString text = u'[' + source + QStringLiteral("][") + stage + QStringLiteral("] ") + message;
    switch (level) {
    case AppDiagnostics::Level::Debug: qCDebug(diagnosticsCategory).noquote() << text; break;
    case AppDiagnostics::Level::Info: qCInfo(diagnosticsCategory).noquote() << text; break;
    case AppDiagnostics::Level::Default: qCInfo(diagnosticsCategory).noquote() << text; break;
    case AppDiagnostics::Level::Error: qCWarning(diagnosticsCategory).noquote() << text; break;
    case AppDiagnostics::Level::Fault: qCCritical(diagnosticsCategory).noquote() << text; break;
    }
}
} // namespace

QString AppDiagnostics::redact(const QString &message)
{
    QString result = message;
    for (const QRegularExpression &pattern : redactionPatterns()) {
        if (!pattern.isValid())
            continue;
        result.replace(pattern, QStringLiteral("\\1<redacted>"));
    }
    if (result.contains(QLatin1String("cookie"), Qt::CaseInsensitive)) {
        QString rebuilt;
        qsizetype last = 0;
        auto it = cookiePairPattern().globalMatch(result);
        while (it.hasNext()) {
            const auto match = it.next();
            rebuilt += QStringView(result).mid(last, match.capturedStart(1) - last);
            rebuilt += redactCookieLine(match.captured(1));
            last = match.capturedEnd(1);
        }
        rebuilt += QStringView(result).mid(last);
        result = rebuilt;
    }
    return result;
}

void AppDiagnostics::record(const QString &message, const QString &source, const QString &stage, Level level)
{
    const QString redacted = redact(message);
    emitSystemLog(level, source, stage, redacted);
    QMetaObject::invokeMethod(
        writerThread().context(), [redacted, source, stage] { sharedWriter()->append(redacted, source, stage); },
        Qt::QueuedConnection);
}

void AppDiagnostics::recordSynchronously(const QString &message, const QString &source, const QString &stage,
                                         Level level)
{
    const QString redacted = redact(message);
    emitSystemLog(level, source, stage, redacted);
    sharedWriter()->append(redacted, source, stage);
}

void AppDiagnostics::flush()
{
    if (QThread::currentThread() == &writerThread())
        return;
    QMetaObject::invokeMethod(writerThread().context(), [] {}, Qt::BlockingQueuedConnection);
}

DiagnosticLogWriter::DiagnosticLogWriter()
{
    const auto root = ClientConfiguration::dataRootDirectory();
    if (!root)
        return;
    const QString folder = QDir(*root).filePath(QStringLiteral("Logs"));
    QDir().mkpath(folder);
    m_filePath = QDir(folder).filePath(QStringLiteral("client.log"));
}

void DiagnosticLogWriter::append(const QString &message, const QString &source, const QString &stage)
{
    if (m_filePath.isEmpty())
        return;
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray line = (time + QStringLiteral(" [") + source + QStringLiteral("] [") + stage + QStringLiteral("] ") +
                             message + u'\n')
                                .toUtf8();
    // One write in append mode per line, so lines from several threads or processes never mix,
    // and earlier lines are never touched.
    QMutexLocker lock(&writerMutex);
    const QByteArray path = QFile::encodeName(m_filePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}
