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
    // A name may stand in JSON form, with a quote (escaped or not) before the colon, and its value
    // may be quoted; the closing quote is kept. The credential of every authorization scheme goes,
    // not only a bearer token's: a basic one carries the password.
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(
            QStringLiteral(R"re((?i)(authorization(?:\\?")?\s*[:=]\s*(?:\\?")?[a-z][a-z0-9_-]*\s+)[^\s,;"\\]+)re")),
        QRegularExpression(QStringLiteral(
            R"re((?i)((?:access[-_]?token|passToken|cookie|session)(?:\\?")?\s*[:=]\s*(?:\\?")?)[^\s,;"\\]+)re")),
    };
    return patterns;
}

// Where a cookie header's value ends: at the closing quote of a quoted value, otherwise at the end
// of the line, a folded continuation line (starting with a blank) still belonging to it.
qsizetype cookieValueEnd(const QString &text, qsizetype from, bool quoted)
{
    qsizetype i = from;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (quoted && (c == u'"' || c == u'\\'))
            return i;
        if (c == u'\r' || c == u'\n') {
            qsizetype next = i + 1;
            if (c == u'\r' && next < text.size() && text.at(next) == u'\n')
                ++next;
            if (quoted || next >= text.size() || (text.at(next) != u' ' && text.at(next) != u'\t'))
                return i;
            i = next;
            continue;
        }
        ++i;
    }
    return i;
}

// Every pair of a cookie header is a secret, not only the first: the first one goes as a whole
// (also with blanks around its "="), later ones keep their names. Cookie attributes stay readable.
QString redactCookieValue(const QString &value)
{
    static const QRegularExpression firstPair(
        QStringLiteral(R"re(^\s*(?:[^\s;,=]+(?:\s*=\s*[^\s;,]*)?|[^\s;,]+))re"));
    static const QRegularExpression laterPair(QStringLiteral(
        R"re((?i)(?<![^\s;,])(?!(?:path|domain|expires|max-age|samesite|priority)\s*=)([^\s;,=]+\s*=\s*)[^\s;,]+)re"));
    QString rest = value;
    QString head;
    if (const auto match = firstPair.match(value); match.hasMatch() && match.capturedLength() > 0) {
        const QString matched = match.captured();
        qsizetype lead = 0;
        while (lead < matched.size() && matched.at(lead).isSpace())
            ++lead;
        head = matched.left(lead) + QStringLiteral("<redacted>");
        rest = value.mid(match.capturedEnd());
    }
    rest.replace(laterPair, QStringLiteral("\\1<redacted>"));
    return head + rest;
}

QString redactCookieHeaders(const QString &text)
{
    static const QRegularExpression header(QStringLiteral(R"re((?i)cookie(?:\\?")?\s*[:=][ \t]*(\\?")?)re"));
    QString result;
    qsizetype copied = 0;
    auto it = header.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() < copied)
            continue; // inside the value of an earlier header
        const qsizetype valueStart = match.capturedEnd();
        const qsizetype valueEnd = cookieValueEnd(text, valueStart, match.capturedLength(1) > 0);
        result += QStringView(text).mid(copied, valueStart - copied);
        result += redactCookieValue(text.mid(valueStart, valueEnd - valueStart));
        copied = valueEnd;
    }
    result += QStringView(text).mid(copied);
    return result;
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
    if (result.contains(QLatin1String("cookie"), Qt::CaseInsensitive))
        result = redactCookieHeaders(result);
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
