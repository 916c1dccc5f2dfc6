#include "LineBreaks.h"

#include "models/TextRules.h"

#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {
constexpr char16_t virama = u'\u1039'; // stacks the next consonant under this one
constexpr char16_t asat = u'\u103A';   // kills the vowel of the consonant before it

bool isMyanmar(char16_t c)
{
    return (c >= 0x1000 && c <= 0x109F) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

} // namespace

bool LineBreaks::startsSyllable(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const QChar at = text[position];
    if (!isMyanmar(at.unicode()) || !isMyanmar(text[position - 1].unicode()))
        return true;
    // A mark, a stacked consonant, or a consonant whose vowel is killed belongs to the syllable
    // before it.
    if (at.isMark() || text[position - 1] == virama)
        return false;
    if (position + 1 < text.size() && (text[position + 1] == asat || text[position + 1] == virama))
        return false;
    return true;
}

namespace {
// Where lines of `text` may start: at ICU's boundaries (a space's end, a word's start), and, for
// a word wider than a whole line, at its syllables' starts.
struct LineStarts {
    QList<qsizetype> words;
    QList<qsizetype> syllables;
};

LineStarts lineStarts(const QString &text)
{
    LineStarts starts;
    for (const qsizetype at : TextRules::boundaries(text, TextRules::TextUnit::line, "my").value_or(QList<qsizetype>()))
        if (at < text.size() && LineBreaks::startsSyllable(text, at))
            starts.words.append(at);
    for (qsizetype i = 1; i < text.size(); ++i)
        if (isMyanmar(text[i].unicode()) && isMyanmar(text[i - 1].unicode()) && LineBreaks::startsSyllable(text, i))
            starts.syllables.append(i);
    return starts;
}

// The width `line` takes as a text draws it (its trailing spaces left out, as a drawn line
// leaves them): laid out by Qt itself, so a line chosen to fit is never wrapped again.
qreal lineWidth(const QFont &font, QStringView line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    QTextLayout layout(line.toString(), font);
    layout.beginLayout();
    QTextLine drawn = layout.createLine();
    qreal width = 0;
    if (drawn.isValid()) {
        drawn.setLineWidth(std::numeric_limits<qreal>::max() / 4);
        width = drawn.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}
} // namespace

QString LineBreaks::wrapped(const QString &text, const QFont &font, qreal width)
{
    if (width <= 0 || std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isMyanmar(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs[p];
        if (p > 0)
            shown.append(u'\n');
        const LineStarts starts = lineStarts(paragraph);
        const auto fits = [&](qsizetype lineStart, qsizetype end) {
            return lineWidth(font, QStringView(paragraph).mid(lineStart, end - lineStart)) <= width;
        };
        // The furthest of `candidates` after `lineStart` that leaves the line inside the width,
        // or -1; `first` also gets the first one after it.
        const auto furthest = [&](const QList<qsizetype> &candidates, qsizetype lineStart, qsizetype &first) {
            qsizetype chosen = -1;
            for (const qsizetype at : candidates) {
                if (at <= lineStart)
                    continue;
                if (first < 0 || at < first)
                    first = at;
                if (!fits(lineStart, at))
                    break;
                chosen = at;
            }
            return chosen;
        };
        qsizetype lineStart = 0;
        while (!fits(lineStart, paragraph.size())) {
            qsizetype first = -1;
            // Whole words first; a word wider than the line is broken between its syllables;
            // where not even a syllable fits, the line is as short as it can be.
            qsizetype chosen = furthest(starts.words, lineStart, first);
            if (chosen < 0)
                chosen = furthest(starts.syllables, lineStart, first);
            if (chosen < 0)
                chosen = first;
            if (chosen < 0)
                break;
            shown.append(QStringView(paragraph).mid(lineStart, chosen - lineStart));
            shown.append(u'\n');
            lineStart = chosen;
        }
        shown.append(QStringView(paragraph).mid(lineStart));
    }
    return shown;
}
