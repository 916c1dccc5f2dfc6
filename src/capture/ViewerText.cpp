#include "ViewerText.h"

#include "api/AppDiagnostics.h"
#include "models/TextRules.h"

#include <QList>
#include <QMutex>
#include <QSet>

namespace {
// Slack past the limit in which the last whole character is looked for; a longer cluster (a
// pile of combining marks) is cut at a code point instead.
constexpr qsizetype clusterSlack = 64;

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The cuts already logged in the recent lives, as hashes of (viewer, field) per live: a live and
// the local test page take comments at once, so a switch of source forgets nothing. Bounded: a
// few lives, each with its own bound; the live begun longest ago is forgotten first.
class LoggedCuts {
public:
    enum class Outcome { log, logLast, skip };

    Outcome note(const ViewerText::IntakeSource &source, const char *field)
    {
        const size_t key = qHash(source.viewer, qHash(QLatin1StringView(field)));
        const QMutexLocker lock(&m_mutex);
        Live &live = liveNamed(source.live);
        if (live.full || live.keys.contains(key))
            return Outcome::skip;
        if (live.keys.size() >= ViewerText::maximumLoggedCutsPerLive) {
            live.full = true;
            live.keys.clear();
            live.keys.squeeze();
            return Outcome::logLast;
        }
        live.keys.insert(key);
        return Outcome::log;
    }

private:
    struct Live {
        QString name;
        QSet<size_t> keys;
        bool full = false;
    };
    static constexpr qsizetype rememberedLives = 4;

    Live &liveNamed(QStringView name)
    {
        for (Live &live : m_lives) {
            if (live.name == name)
                return live;
        }
        if (m_lives.size() >= rememberedLives)
            m_lives.removeFirst();
        m_lives.append(Live{name.toString(), {}, false});
        return m_lives.last();
    }

    QMutex m_mutex;
    QList<Live> m_lives;
};

LoggedCuts &loggedCuts()
{
    static LoggedCuts cuts;
    return cuts;
}

QString intake(QStringView text, qsizetype limit, const char *field, const ViewerText::IntakeSource *source)
{
    bool cut = false;
    const QString kept = ViewerText::capped(text, limit, &cut);
    if (cut) {
        const auto outcome = source ? loggedCuts().note(*source, field) : LoggedCuts::Outcome::log;
        if (outcome != LoggedCuts::Outcome::skip) {
            QString line = QLatin1StringView(field) + QStringLiteral(" cut from ") + QString::number(text.size()) +
                           QStringLiteral(" to ") + QString::number(kept.size()) + QStringLiteral(" code units");
            if (outcome == LoggedCuts::Outcome::logLast)
                line += QStringLiteral("; further cuts in this live are not logged");
            AppDiagnostics::record(line, QStringLiteral("LiveIntake"), QStringLiteral("cap"), AppDiagnostics::Level::Info);
        }
    }
    return ViewerText::withoutDirectionControls(kept);
}
} // namespace

namespace ViewerText {

QString capped(QStringView text, qsizetype limit, bool *cut)
{
    if (cut)
        *cut = false;
    if (text.size() <= limit)
        return text.toString();
    if (cut)
        *cut = true;
    // Only the head is segmented: the rest is dropped whatever it holds.
    const QStringView head = text.first(std::min(text.size(), limit + clusterSlack));
    qsizetype end = 0;
    for (const qsizetype characterEnd : TextRules::graphemeEnds(head)) {
        if (characterEnd > limit)
            break;
        end = characterEnd;
    }
    if (end == 0) {
        end = limit;
        if (end > 0 && text.at(end - 1).isHighSurrogate())
            --end;
    }
    return text.first(end).toString();
}

QString withoutDirectionControls(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool changed = false;
    for (const QChar c : text) {
        if (isDirectionControl(c.unicode())) {
            changed = true;
            continue;
        }
        result.append(c);
    }
    return changed ? result : text.toString();
}

QString intakeContent(QStringView text, const IntakeSource *source)
{
    return intake(text, maximumContentLength, "Comment text", source);
}

QString intakeName(QStringView text, const char *field, const IntakeSource *source)
{
    return intake(text, maximumNameLength, field, source);
}

} // namespace ViewerText
