#include "AppDiagnostics.h"
#include "platform/PrivateFiles.h"

#include "ClientConfiguration.h"
#include "platform/BundleInfo.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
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

// How a value is written: bare, as a JSON text ("..."), as a JSON text inside a JSON text
// (\"...\"), or in single quotes.
enum class Quote { none, json, escapedJson, single };

Quote quoteOf(QStringView opening)
{
    if (opening == u"\"")
        return Quote::json;
    if (opening == u"\\\"")
        return Quote::escapedJson;
    if (opening == u"'")
        return Quote::single;
    return Quote::none;
}

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// Where a quoted value starting at `from` ends: at its closing quote, escapes belonging to the
// value ("a\/b" and "a\\b" go whole).
qsizetype quotedValueEnd(const QString &text, qsizetype from, QChar closing)
{
    qsizetype i = from;
    while (i < text.size() && text.at(i) != closing && !isLineBreak(text.at(i)))
        i += text.at(i) == u'\\' ? 2 : 1;
    return std::min(i, text.size());
}

// The same for a JSON text inside a JSON text, where every backslash is doubled and a quote is
// \": the closing quote follows a run of 4k + 1 backslashes, an escaped quote of the inner text
// 4k + 3. The value ends before the closing run's last backslash.
qsizetype escapedValueEnd(const QString &text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && !isLineBreak(text.at(i))) {
        if (text.at(i) == u'"')
            return i;
        if (text.at(i) != u'\\') {
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < text.size() && text.at(i + run) == u'\\')
            ++run;
        if (i + run < text.size() && text.at(i + run) == u'"') {
            if (run % 4 != 3)
                return i + run - 1;
            i += run + 1;
            continue;
        }
        i += run;
    }
    return i;
}

// A bare value ends at a blank, a comma, a semicolon, a quote or a backslash that is not one of
// the JSON escapes \/ and \\.
qsizetype bareValueEnd(const QString &text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.isSpace() || c == u',' || c == u';' || c == u'"' || c == u'\'')
            return i;
        if (c == u'\\') {
            if (i + 1 < text.size() && (text.at(i + 1) == u'/' || text.at(i + 1) == u'\\')) {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return i;
}

qsizetype valueEnd(const QString &text, qsizetype from, Quote quote)
{
    switch (quote) {
    case Quote::json: return quotedValueEnd(text, from, u'"');
    case Quote::single: return quotedValueEnd(text, from, u'\'');
    case Quote::escapedJson: return escapedValueEnd(text, from);
    case Quote::none: break;
    }
    return bareValueEnd(text, from);
}

// A secret's name (closed by a quote or not), then ":" or "=" (or "," between the quoted items of
// a header list dumped as pairs), then `beforeValue`; the group "q" holds the value's opening quote.
QRegularExpression namedValueRule(const QString &names, const QString &beforeValue = QString())
{
    return QRegularExpression(
        QStringLiteral(R"re((?i)(?:%1)(?<close>\\?"|')?(?(<close>)\s*[:=,]\s*|\s*[:=]\s*)%2(?<q>\\?"|')?)re")
            .arg(names, beforeValue));
}

// Each rule's match ends where a secret value begins.
const QList<QRegularExpression> &valueRules()
{
    static const QList<QRegularExpression> rules = {
        // The credential of every authorization scheme, not only a bearer token's: a basic one
        // carries the password.
        namedValueRule(QStringLiteral("authorization"), QStringLiteral(R"re((?:\\?"|')?[a-z][a-z0-9_-]*\s+)re")),
        // A bearer credential wherever it stands.
        QRegularExpression(QStringLiteral(R"re((?i)\bbearer\s+(?<q>\\?"|')?)re")),
        // Every name that contains token, session, secret, password or auth (access_token,
        // X-Auth-Token, JSESSIONID, client_secret...); an authorization header has its own rule
        // above, which keeps the scheme. Names with cookie go to the cookie rule.
        // Matching starts only at the start of a name, so a long word costs one pass, not one per letter.
        namedValueRule(QStringLiteral(R"re((?<![a-z0-9_-])(?![a-z0-9_-]*authorization(?![a-z0-9_-]))[a-z0-9_-]*)re"
                                      R"re((?:token|session|secret|password|auth)[a-z0-9_-]*)re")),
    };
    return rules;
}

QString redactValues(const QString &text, const QRegularExpression &rule)
{
    QString result;
    qsizetype copied = 0;
    auto it = rule.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() < copied)
            continue; // inside a value already replaced
        const qsizetype start = match.capturedEnd();
        const qsizetype end = valueEnd(text, start, quoteOf(match.capturedView(QStringLiteral("q"))));
        if (end <= start)
            continue;
        result += QStringView(text).mid(copied, start - copied);
        result += QStringLiteral("<redacted>");
        copied = end;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

// The user name and password (or a token in their place) of an address: scheme://user:pw@host.
QString redactUserInfo(QString text)
{
    static const QRegularExpression userInfo(
        QStringLiteral(R"re((?i)(?<![a-z0-9+.-])([a-z][a-z0-9+.-]*:(?:\\?/){2})[^\s/?#@"'<>\\]+@)re"));
    return text.replace(userInfo, QStringLiteral("\\1<redacted>@"));
}

// Where a cookie header's value ends: at the closing quote of a quoted value, otherwise at the end
// of the line, a folded continuation line (starting with a blank) still belonging to it.
qsizetype cookieValueEnd(const QString &text, qsizetype from, Quote quote)
{
    if (quote != Quote::none)
        return valueEnd(text, from, quote);
    qsizetype i = from;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (isLineBreak(c)) {
            qsizetype next = i + 1;
            if (c == u'\r' && next < text.size() && text.at(next) == u'\n')
                ++next;
            if (next >= text.size() || (text.at(next) != u' ' && text.at(next) != u'\t'))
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
    static const QRegularExpression header(QStringLiteral(
        R"re((?i)cookie[a-z0-9_-]*(?<close>\\?"|')?(?(<close>)\s*[:=,][ \t]*|\s*[:=][ \t]*)(?<q>\\?"|')?)re"));
    QString result;
    qsizetype copied = 0;
    auto it = header.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() < copied)
            continue; // inside the value of an earlier header
        const qsizetype valueStart = match.capturedEnd();
        const qsizetype end = cookieValueEnd(text, valueStart, quoteOf(match.capturedView(QStringLiteral("q"))));
        result += QStringView(text).mid(copied, valueStart - copied);
        result += redactCookieValue(text.mid(valueStart, end - valueStart));
        copied = end;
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

// Never destroyed, as the writer's thread: a line still being written as the process exits must
// not find its lock destroyed by the exit.
QMutex &writerMutex()
{
    static auto *mutex = new QMutex;
    return *mutex;
}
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

// One logging category per area ("nimbrel.<source>", the source's letters, digits, '_' and '-' in
// lower case), so QT_LOGGING_RULES can quiet or open one area; made once, kept for the process.
const QLoggingCategory &areaCategory(const QString &source)
{
    QByteArray area;
    for (const QChar c : source) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            area.append(char(c.toLower().unicode()));
        else if (c == u'_' || c == u'-')
            area.append(char(c.unicode()));
    }
    if (area.isEmpty())
        return diagnosticsCategory();
    // QLoggingCategory keeps the name's pointer: the name lives as long as the category.
    struct AreaCategory {
        explicit AreaCategory(QByteArray n) : name(std::move(n)), category(name.constData()) {}
        const QByteArray name;
        QLoggingCategory category;
    };
    static QMutex mutex;
    // Never destroyed: a log line written while the process ends may still need its category.
    static auto *categories = new QHash<QByteArray, AreaCategory *>;
    const QMutexLocker lock(&mutex);
    AreaCategory *&entry = (*categories)[area];
    if (!entry)
        entry = new AreaCategory("nimbrel." + area);
    return entry->category;
}

void emitSystemLog(AppDiagnostics::Level level, const QString &source, const QString &stage, const QString &message)
{
    const QString text = u'[' + source + QStringLiteral("][") + stage + QStringLiteral("] ") + message;
    const QLoggingCategory &category = areaCategory(source);
    switch (level) {
    case AppDiagnostics::Level::Debug: qCDebug(category).noquote() << text; break;
    case AppDiagnostics::Level::Info: qCInfo(category).noquote() << text; break;
    case AppDiagnostics::Level::Default: qCInfo(category).noquote() << text; break;
    case AppDiagnostics::Level::Error: qCWarning(category).noquote() << text; break;
    case AppDiagnostics::Level::Fault: qCCritical(category).noquote() << text; break;
    }
}
} // namespace

namespace {
QMutex &catalogReaderMutex()
{
    static QMutex mutex;
    return mutex;
}
std::function<QString(const QString &)> &catalogReader()
{
    static std::function<QString(const QString &)> reader;
    return reader;
}
} // namespace

void AppDiagnostics::setCatalogReader(std::function<QString(const QString &)> reader)
{
    const QMutexLocker lock(&catalogReaderMutex());
    catalogReader() = std::move(reader);
}

QString AppDiagnostics::inEnglish(const QString &catalogText)
{
    std::function<QString(const QString &)> reader;
    {
        const QMutexLocker lock(&catalogReaderMutex());
        reader = catalogReader();
    }
    return reader ? reader(catalogText) : catalogText;
}

QString AppDiagnostics::redact(const QString &message)
{
    QString result = redactUserInfo(message);
    for (const QRegularExpression &rule : valueRules()) {
        if (rule.isValid())
            result = redactValues(result, rule);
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
    PrivateFiles::makeFolder(folder);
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
    QMutexLocker lock(&writerMutex());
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
