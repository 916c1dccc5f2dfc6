/*
 * Decides which language the interface uses and formats dates and times in it. The stored choice,
 * else the system's first interface language, is cached per thread as a raw identifier;
 * normalize() then maps it to one of the codes in the table. The formatting functions go through
 * locale(), so they follow a changed choice on their next call.
 */
#include "InterfaceLanguage.h"

#include "UserDefaults.h"

#include <QLocale>
#include <atomic>

namespace InterfaceLanguage {
const QString storageKey = QStringLiteral("nimbrel.app.language");
const QString sourceCode = QStringLiteral("zh-Hans");
const QString fallbackCode = QStringLiteral("en");

const QList<Option> &options()
{
    // The one list of supported languages: codes() and displayName() derive from it, so an entry
    // added here is also accepted by normalize(), provided its code is a bare lower-case language.
    static const QList<Option> table = {
        {QStringLiteral("zh-Hans"), QStringLiteral("中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
        {QStringLiteral("fil"), QStringLiteral("Filipino")},
        {QStringLiteral("km"), QStringLiteral("ខ្មែរ")},
        {QStringLiteral("my"), QStringLiteral("မြန်မာ")},
        {QStringLiteral("lo"), QStringLiteral("ລາວ")},
    };
    return table;
}

const QStringList &codes()
{
    static const QStringList list = [] {
        QStringList result;
        for (const Option &option : options())
            result.append(option.code);
        return result;
    }();
    return list;
}

QString displayName(const QString &code)
{
    for (const Option &option : options()) {
        if (option.code == code)
            return option.name;
    }
    return {};
}

QString normalize(const std::optional<QString> &identifier)
{
    // Only the part before the first separator counts: "ja_JP" becomes "ja-jp" and then "ja",
    // while "pt-BR" gives "pt", which is not in the table, and so "en". A missing or empty
    // identifier gives "en" too.
    QString text = identifier.value_or(fallbackCode);
    text.replace(u'_', u'-');
    text = text.toLower();
    const QStringList pieces = text.split(u'-', Qt::SkipEmptyParts);
    const QString primary = pieces.isEmpty() ? fallbackCode : pieces.first();
    // Handled before the lookup because the table holds "zh-Hans", which a bare "zh" would not
    // match. Every Chinese variant, "zh-Hant-TW" included, ends up here.
    if (primary == u"zh")
        return sourceCode;
    if (primary == u"tl")
        return QStringLiteral("fil");
    return codes().contains(primary) ? primary : fallbackCode;
}

namespace {
QString readIdentifier()
{
    if (const auto stored = UserDefaults::standard().string(storageKey))
        return *stored;
    const QStringList preferred = QLocale::system().uiLanguages();
    return preferred.isEmpty() ? fallbackCode : preferred.first();
}
} // namespace

QString currentIdentifier()
{
    // Every shown text asks, also from worker threads: the answer is read again only after the
    // stored choice was written or removed. Each thread keeps its own copy, so no lock is taken.
    static const std::atomic<quint64> &stored = UserDefaults::standard().revision(storageKey);
    // Empty at first, so a thread's first call reads the identifier whatever the revision is.
    thread_local std::optional<quint64> seen;
    thread_local QString identifier;
    // Loaded before the identifier is read: if the choice changes in between, the older number is
    // remembered and the next call reads again. The other order could keep a stale language.
    const quint64 revision = stored.load(std::memory_order_acquire);
    if (seen != revision) {
        identifier = readIdentifier();
        seen = revision;
    }
    return identifier;
}

QLocale locale() { return QLocale(normalize(currentIdentifier())); }

namespace {
QString clockTime(const QLocale &language, const QTime &time, bool seconds)
{
    if (!seconds)
        return language.toString(time, QLocale::ShortFormat);
    // The short form with its seconds: "h:mm AP" becomes "h:mm:ss AP".
    QString format = language.timeFormat(QLocale::ShortFormat);
    // The check keeps a format that already shows seconds from getting them twice.
    if (!format.contains(QStringLiteral("ss")))
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return language.toString(time, format);
}
} // namespace

QString timeOfDay(const QDateTime &time, bool seconds)
{
    if (!time.isValid())
        return {};
    return clockTime(locale(), time.toLocalTime().time(), seconds);
}

QString dateAndTime(const QDateTime &time, bool seconds)
{
    if (!time.isValid())
        return {};
    // Taken once, so that date and time come out in the same language even if the choice changes
    // meanwhile.
    const QLocale language = locale();
    const QDateTime local = time.toLocalTime();
    // The short date with its full year: "26" could be a day.
    QString format = language.dateFormat(QLocale::ShortFormat);
    // "d/M/yy" becomes "d/M/yyyy"; without the check, a four-digit year would have both its halves
    // doubled.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return language.toString(local.date(), format) + u' ' + clockTime(language, local.time(), seconds);
}
} // namespace InterfaceLanguage
