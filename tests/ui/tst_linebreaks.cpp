// Myanmar writes its words without spaces: a wrapping text ends its lines between words (or
// between syllables of a long word), never inside a syllable, at any width. Every Myanmar text of
// the catalog is laid out as the views lay out a wrapping text.

#include "app/Localization.h"
#include "runner/TestRegistry.h"
#include "ui/controls/LineBreaks.h"

#include <QFile>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace tst_linebreaks {

namespace {
bool isMyanmar(QChar c) { return c.unicode() >= 0x1000 && c.unicode() <= 0x109F; }

// The starts of the lines `text` is wrapped into at `width`, as a Text with Text.Wrap does.
QList<qsizetype> lineStarts(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<qsizetype> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// A line starting at `at` cuts a syllable: it starts with a mark, with a consonant stacked under
// the one before (after U+1039), or with a consonant whose vowel is killed (before U+103A).
bool cutsSyllable(const QString &text, qsizetype at)
{
    if (at <= 0 || at >= text.size() || !isMyanmar(text[at]) || !isMyanmar(text[at - 1]))
        return false;
    return text[at].isMark() || text[at - 1] == u'\u1039' ||
           (at + 1 < text.size() && (text[at + 1] == u'\u103A' || text[at + 1] == u'\u1039'));
}

int cuts(const QString &text, const QFont &font, qreal width)
{
    int found = 0;
    for (qsizetype start : lineStarts(text, font, width))
        found += cutsSyllable(text, start) ? 1 : 0;
    return found;
}
} // namespace

class TestLineBreaks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void myanmarLinesEndBetweenSyllables_data()
    {
        QTest::addColumn<qreal>("width");
        for (const qreal width : {72.0, 96.0, 130.0, 180.0})
            QTest::newRow(qPrintable(u"%1 wide"_s.arg(width))) << width;
    }
    void myanmarLinesEndBetweenSyllables()
    {
        QFETCH(qreal, width);
        QFile file(LocalizationCatalog::resourceFolder() + u"/my.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(catalog.size() > 100);
        QFont font(u"Noto Sans Myanmar UI"_s);
        font.setPixelSize(13);
        int rawCuts = 0;
        QStringList faults;
        for (auto it = catalog.begin(); it != catalog.end(); ++it) {
            const QString text = it.value().toString();
            if (std::count_if(text.cbegin(), text.cend(), isMyanmar) < 8)
                continue;
            rawCuts += cuts(text, font, width);
            const QString shown = LineBreaks::wrapped(text, font, width);
            if (QString(shown).remove(u'\n') != QString(text).remove(u'\n'))
                faults.append(u"changed: "_s + text);
            // Drawn as a Text draws it: each line break of the text ends a line.
            const QString drawn = QString(shown).replace(u'\n', QChar::LineSeparator);
            if (cuts(drawn, font, width) > 0)
                faults.append(u"cut inside a syllable: "_s + text);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Laid out by Qt alone, the catalog's texts are cut inside syllables: the check sees it.
        QVERIFY(rawCuts > 0);
    }

    // Other scripts, and a text without a width, pass through untouched.
    void otherTextsAreLeftAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::newRow("Chinese") << u"添加元素添加元素添加元素"_s << 20.0;
        QTest::newRow("English") << u"Add an element to the label"_s << 20.0;
        QTest::newRow("Thai") << u"เพิ่มองค์ประกอบเพิ่มองค์ประกอบ"_s << 20.0;
        QTest::newRow("Myanmar without a width") << u"ပုံနှိပ်ခြင်းမှတ်တမ်း"_s << 0.0;
        QTest::newRow("empty") << QString() << 20.0;
    }
    void otherTextsAreLeftAlone()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QCOMPARE(LineBreaks::wrapped(text, QFont(u"Noto Sans Myanmar UI"_s), width), text);
    }
};

NIMBREL_TEST_MAIN(TestLineBreaks)

} // namespace tst_linebreaks

#include "tst_linebreaks.moc"
