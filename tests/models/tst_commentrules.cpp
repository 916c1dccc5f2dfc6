/*
 * Checks how buyer comments are matched against format rules and keyword rules, how text is split
 * into visible characters, and how rule rows are checked, tidied and previewed in the editor. Most
 * tests are pairs: a slot ending in _data fills a table, and Qt Test then runs the slot of the
 * same name once per row, which fetches the columns by name and compares. The other slots hold
 * their cases inline. Many expected values are the full messages, so a change of wording, spacing
 * or bracket style fails here as surely as a change of logic. No state is kept between slots.
 */
#include "models/CommentKeywordRules.h"
#include "models/CommentEditor.h"
#include "models/TextRules.h"

#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_commentrules {

namespace {
// Builds one rule row. The value and the count are set separately, so a test can pair stars with a
// matching maxLength, or leave one of them empty to see which one the code goes by.
CommentRule rule(const QString &element, const QString &value, const QString &type = {}, qint64 maxLength = 0)
{
    // The id is left as CommentRule makes it; normalizedRows() relies on it only to see that
    // tidying a row keeps it.
    CommentRule r;
    r.templateElement = element;
    r.elementValue = value;
    r.numberType = type;
    r.maxLength = maxLength;
    return r;
}
} // namespace

// Qt Test finds the private slots through the meta-object and matches each _data slot to its test
// by name, so the two must be renamed together.
class TestCommentRules : public QObject {
    Q_OBJECT
private slots:
    void simulation_data()
    {
        // Column names are looked up at run time by QFETCH, and each row must stream its values in
        // this column order and with these exact types. A mismatch compiles but aborts the run.
        QTest::addColumn<QList<CommentRule>>("rules");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("reason");
        // Expected for each matching row. It says the format fits but that printing still depends
        // on other conditions such as blocking, so a match here is not a promise to print.
        const QString ok = u"符合当前格式；实际打印还需通过屏蔽等条件"_qs;
        // The value of a random number is only a label: "12" matches although the label begins
        // with 9.
        const QList<CommentRule> numberHao{rule(u"NUMBER"_qs, u"9(任意数字)"_qs, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs)};
        QTest::newRow("number text") << numberHao << u"12号"_qs << true << ok;
        // The sign and the fraction belong to the number, so "-1.5" is taken whole and 号 comes
        // next.
        QTest::newRow("negative fraction") << numberHao << u"-1.5号"_qs << true << ok;
        // The comment is not trimmed before matching. The leftover space fails the match and is
        // quoted in the message.
        QTest::newRow("trailing space") << numberHao << u"12号 "_qs << false << u"末尾多了「 」"_qs;
        // Two wordings are kept apart: 这里需要 when text is left but does not fit, and 还需 when the
        // comment has run out, as in the next row.
        QTest::newRow("no number") << numberHao << u"号"_qs << false << u"这里需要任意数字"_qs;
        QTest::newRow("ended early") << numberHao << u"12"_qs << false << u"还需固定文字「号」"_qs;
        QTest::newRow("text case") << QList{rule(u"TEXT"_qs, u"ab"_qs)} << u"AB"_qs << true << ok;
        // The longest listed number that fits is tried first. Taking 1 from "13件" would leave
        // "3件", and the fixed text 件 would then fail.
        QTest::newRow("multiple longest") << QList{rule(u"NUMBER"_qs, u"1/13"_qs, u"multiple"_qs), rule(u"TEXT"_qs, u"件"_qs)}
                                          << u"13件"_qs << true << ok;
        // With 1 and 3 listed, 1 is taken from the front of "13件". The failure is therefore
        // reported at the following text, not at the number.
        QTest::newRow("multiple miss") << QList{rule(u"NUMBER"_qs, u"1/3"_qs, u"multiple"_qs), rule(u"TEXT"_qs, u"件"_qs)}
                                       << u"13件"_qs << false << u"这里需要固定文字「件」"_qs;
        // Fixed numbers compare by value and not by spelling: "03" equals 3, and so does "3.0"
        // further down.
        QTest::newRow("fixed numeric") << QList{rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)} << u"03"_qs << true << ok;
        QTest::newRow("fixed wrong") << QList{rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)} << u"4"_qs << false
                                     << u"需要固定数字 3"_qs;
        // The number is read whole before the range is checked. Stopping at "10" would fit 1~99
        // and wrongly blame the last 0 as extra text.
        QTest::newRow("range out") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"100"_qs << false
                                   << u"需要1～99 内的数字"_qs;
        // Whole-number bounds do not limit the comment to whole numbers; 5.5 lies between 1 and
        // 99.
        QTest::newRow("range fraction") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"5.5"_qs << true << ok;
        QTest::newRow("symbol chinese") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"红色款"_qs << true << ok;
        // With a count set, a digit inside the span is refused, and the message differs from the
        // one for a span that is too short.
        QTest::newRow("symbol digit") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"a1c"_qs << false
                                      << u"限定位置只能是文字"_qs;
        // The message gives what is still missing: 3 wanted, 2 present, so 1.
        QTest::newRow("symbol short") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"ab"_qs << false << u"还需 1 位文字"_qs;
        // Length is counted in visible characters. The thumb with a skin tone and the joined
        // family are 2, though they fill 12 UTF-16 units.
        QTest::newRow("symbol emoji clusters") << QList{rule(u"SYMBOL"_qs, u"**"_qs, {}, 2)} << u"👍🏽👨‍👩‍👧"_qs << true << ok;
        // A count of 0 means any length but not nothing: at least one character is needed.
        QTest::newRow("symbol zero empty") << QList{rule(u"SYMBOL"_qs, {}, {}, 0)} << QString() << false << u"还需任意文字"_qs;
        // A negative count is not treated like 0. It fails even when there is text to take.
        QTest::newRow("symbol negative") << QList{rule(u"SYMBOL"_qs, {}, {}, -4)} << u"abc"_qs << false << u"这里需要任意文字"_qs;
        // Keyword kinds do not belong in a format. The row is reported as unrecognised even though
        // the comment contains the word.
        QTest::newRow("keyword in format") << QList{rule(u"CONTAINS"_qs, u"红"_qs)} << u"红"_qs << false
                                           << u"当前条件无法识别，请重新添加"_qs;
        // An empty format matches nothing, so a template without conditions cannot accept every
        // comment.
        QTest::newRow("no rules") << QList<CommentRule>() << u"1"_qs << false << u"请先添加条件"_qs;
        QTest::newRow("fixed as fraction") << QList{rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)} << u"3.0"_qs << true << ok;
        // Both ends of a range are included, as this row and the next show with 1 and 99.
        QTest::newRow("range low bound") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"1"_qs << true << ok;
        QTest::newRow("range high bound") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"99"_qs << true << ok;
        // The longest-first order must still fall back: 13 does not fit "1件", so 1 is used.
        QTest::newRow("multiple shorter") << QList{rule(u"NUMBER"_qs, u"1/13"_qs, u"multiple"_qs), rule(u"TEXT"_qs, u"件"_qs)}
                                          << u"1件"_qs << true << ok;
        // Full-width digits count as digits here, whereas the keyword tests below treat full-width
        // letters as different from ordinary ones.
        QTest::newRow("full-width digits") << numberHao << u"１２号"_qs << true << ok;
        QTest::newRow("symbol latin") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"abc"_qs << true << ok;
        // The segment takes exactly 3 characters and leaves "d", which is then reported as extra.
        QTest::newRow("symbol too long") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"abcd"_qs << false
                                         << u"末尾多了「d」"_qs;
        // Without a count the segment runs to the end of the comment, and digits and spaces are
        // allowed, unlike in the counted rows above.
        QTest::newRow("symbol zero takes all") << QList{rule(u"SYMBOL"_qs, {}, {}, 0)} << u"随便 12 什么"_qs << true << ok;
        // The first number takes all of "12" and gives nothing back, so the second finds the end
        // of the comment. Splitting it into 1 and 2 would match, but is not tried.
        QTest::newRow("no backtracking") << QList{rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"NUMBER"_qs, {}, u"random"_qs)}
                                         << u"12"_qs << false << u"还需任意数字"_qs;
        QTest::newRow("empty comment") << numberHao << QString() << false << u"还需任意数字"_qs;
        // A number takes whole characters: the keycap and the accent go with their digit.
        QTest::newRow("keycap number") << numberHao << u"1\uFE0F\u20E3号"_qs << true << ok;
        QTest::newRow("accented digit") << numberHao << u"12\u0301号"_qs << true << ok;
        // A flag is two regional indicators that count as one character, so thumb and flag make
        // exactly 2.
        QTest::newRow("flag after emoji") << QList{rule(u"SYMBOL"_qs, u"**"_qs, {}, 2)} << u"👍🇨🇳"_qs << true << ok;
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("characters");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("latin and chinese") << u"a红"_qs << QStringList{u"a"_qs, u"红"_qs};
        // Regional indicators must be paired starting at the flag itself; counting pairs from the
        // start of the text would go wrong after another emoji.
        QTest::newRow("flag after emoji") << u"👍🇨🇳"_qs << QStringList{u"👍"_qs, u"🇨🇳"_qs};
        // Four indicators in a row break after every second one, giving two flags and not one long
        // cluster.
        QTest::newRow("two flags") << u"🇨🇳🇺🇸"_qs << QStringList{u"🇨🇳"_qs, u"🇺🇸"_qs};
        // A third indicator has no partner and stands as a character of its own.
        QTest::newRow("odd indicator") << u"🇨🇳🇺"_qs << QStringList{u"🇨🇳"_qs, u"🇺"_qs};
        // The black flag is followed by invisible tag characters and closed by U+E007F. All of
        // them stay with the flag as one character.
        QTest::newRow("tag flag") << u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_qs
                                  << QStringList{u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_qs};
        // U+200D joins the emoji on both sides of it into one character, and the plain "!" after
        // them starts a new one.
        QTest::newRow("zwj family") << u"👨\u200D👩\u200D👧\u200D👦!"_qs
                                    << QStringList{u"👨\u200D👩\u200D👧\u200D👦"_qs, u"!"_qs};
        QTest::newRow("skin tone") << u"👍🏽👍"_qs << QStringList{u"👍🏽"_qs, u"👍"_qs};
        QTest::newRow("keycap") << u"1\uFE0F\u20E3#\uFE0F\u20E3"_qs
                                << QStringList{u"1\uFE0F\u20E3"_qs, u"#\uFE0F\u20E3"_qs};
        QTest::newRow("variation selector") << u"❤\uFE0F"_qs << QStringList{u"❤\uFE0F"_qs};
        // Each further combining mark stays with the same base letter, so e with two marks is one
        // character.
        QTest::newRow("combining marks") << u"e\u0301\u0323x"_qs << QStringList{u"e\u0301\u0323"_qs, u"x"_qs};
        // The three separate jamo form one syllable block. The precomposed syllable after them
        // starts a new character.
        QTest::newRow("hangul jamo") << u"\u1112\u1161\u11AB\uAD6D"_qs << QStringList{u"\u1112\u1161\u11AB"_qs, u"\uAD6D"_qs};
        // A carriage return directly followed by a line feed is one character and must not be
        // split.
        QTest::newRow("crlf") << u"a\r\nb"_qs << QStringList{u"a"_qs, u"\r\n"_qs, u"b"_qs};
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, characters);
        // The list, the count and the prefix length have to agree on where characters break, since
        // a limit counted one way and cut another would split an emoji.
        QCOMPARE(TextRules::graphemes(text), characters);
        QCOMPARE(TextRules::graphemeCount(text), characters.size());
        // The prefix length is in UTF-16 units, as in QString::size(), so it can be passed to
        // left() or mid(). An empty text gives 0.
        QCOMPARE(TextRules::graphemePrefixLength(text, 1), characters.isEmpty() ? 0 : characters.first().size());
        // Asking for more characters than there are gives the length of the whole text instead of
        // running past its end.
        QCOMPARE(TextRules::graphemePrefixLength(text, characters.size() + 1), text.size());
    }

    // A comment as the merchant reads it: what shows nothing and takes no room is left out, a
    // keycap is its digit, and an emoji keeps what joins and selects it.
    void readText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        // Expected from keycapsAsCharacters(), which turns keycaps into their plain character but
        // leaves invisible marks in place. Rows where the two expected columns differ show what
        // only asRead() removes.
        QTest::addColumn<QString>("keycapsShown");
        QTest::newRow("plain") << u"12号"_qs << u"12号"_qs << u"12号"_qs;
        QTest::newRow("zero width space") << u"1\u200B2"_qs << u"12"_qs << u"1\u200B2"_qs;
        QTest::newRow("soft hyphen") << u"1\u00AD2"_qs << u"12"_qs << u"1\u00AD2"_qs;
        QTest::newRow("byte order mark") << u"\uFEFF12"_qs << u"12"_qs << u"\uFEFF12"_qs;
        QTest::newRow("direction override") << u"\u202E12"_qs << u"12"_qs << u"\u202E12"_qs;
        // A selector without the keycap mark U+20E3 after it does not make a keycap, so only
        // asRead() drops it.
        QTest::newRow("selector after a digit") << u"12\uFE0F号"_qs << u"12号"_qs << u"12\uFE0F号"_qs;
        // A keycap is recognised with or without the selector: the star here has none.
        QTest::newRow("keycaps") << u"1\uFE0F\u20E3#\uFE0F\u20E3*\u20E3"_qs << u"1#*"_qs << u"1#*"_qs;
        // The keycap mark is folded away after the digit, # and * above, but not after a letter.
        QTest::newRow("keycap mark on a letter stays") << u"a\u20E3"_qs << u"a\u20E3"_qs << u"a\u20E3"_qs;
        // The filler U+3164 takes up room on screen, so dropping it would join two numbers that
        // the reader sees apart.
        QTest::newRow("hangul filler is a gap") << u"1\u31642"_qs << u"1\u31642"_qs << u"1\u31642"_qs;
        // Reading does not convert digits: full-width and Arabic-Indic digits come out as they
        // went in.
        QTest::newRow("full-width and arabic-indic digits") << u"１２\u0661"_qs << u"１２\u0661"_qs << u"１２\u0661"_qs;
        // The same selector U+FE0F that is dropped after a digit is kept after a heart, because
        // there it is part of the emoji.
        QTest::newRow("selected heart") << u"3\u2764\uFE0F"_qs << u"3\u2764\uFE0F"_qs << u"3\u2764\uFE0F"_qs;
        QTest::newRow("joined family") << u"👨\u200D👩\u200D👧5"_qs << u"👨\u200D👩\u200D👧5"_qs << u"👨\u200D👩\u200D👧5"_qs;
        QTest::newRow("tag flag") << u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_qs
                                  << u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_qs
                                  << u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_qs;
        // A zero width space does not join emoji, so it goes even directly after one, unlike
        // U+200D in the family above.
        QTest::newRow("space after an emoji") << u"👍\u200B12"_qs << u"👍12"_qs << u"👍\u200B12"_qs;
        QTest::newRow("interlinear annotation marks") << u"\uFFF91\uFFFA2\uFFFB号"_qs << u"12号"_qs
                                                      << u"\uFFF91\uFFFA2\uFFFB号"_qs;
    }
    void readText()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QFETCH(QString, keycapsShown);
        QCOMPARE(TextRules::asRead(text), read);
        QCOMPARE(TextRules::keycapsAsCharacters(text), keycapsShown);
        // Reading twice changes nothing more.
        QCOMPARE(TextRules::asRead(read), read);
    }
    void simulation()
    {
        QFETCH(QList<CommentRule>, rules);
        QFETCH(QString, comment);
        QFETCH(bool, matched);
        QFETCH(QString, reason);
        const auto result = CommentSimulation::evaluateCommentRules(rules, comment);
        // QCOMPARE leaves the slot on failure, so the message is compared first: it tells more
        // about what went wrong than the flag does.
        QCOMPARE(result.reason, reason);
        QCOMPARE(result.matched, matched);
    }

    void keywords_data()
    {
        // Each inner list needs at least two strings, since keywords() reads entry[0] and entry[1]
        // without checking.
        QTest::addColumn<QList<QStringList>>("entries"); // type, value pairs
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("matches");
        // Neither the kind nor the word depends on letter case: "contains" works like CONTAINS,
        // and Red is found in RED.
        QTest::newRow("case") << QList<QStringList>{{u"contains"_qs, u"Red"_qs}} << u"I want RED one"_qs << true;
        // Words are trimmed, all of them must be present, and their order in the comment does not
        // matter.
        QTest::newRow("trimmed order") << QList<QStringList>{{u"CONTAINS"_qs, u" 红色 "_qs}, {u"CONTAINS"_qs, u"M码"_qs}}
                                       << u"m码红色"_qs << true;
        // Ignoring case does not fold width: the full-width letters are a different word.
        QTest::newRow("full width") << QList<QStringList>{{u"CONTAINS"_qs, u"red"_qs}} << u"ＲＥＤ"_qs << false;
        // The word spells é as e plus a combining accent and the comment uses the single
        // character. They count as equal.
        QTest::newRow("canonical") << QList<QStringList>{{u"CONTAINS"_qs, u"e\u0301"_qs}} << u"caf\u00e9"_qs << true;
        // matches() answers for CONTAINS rules only. A BLOCK rule gives false even when its word
        // is present, so it can never select a comment.
        QTest::newRow("block never matches") << QList<QStringList>{{u"BLOCK"_qs, u"a"_qs}} << u"a"_qs << false;
    }
    void keywords()
    {
        QFETCH(QList<QStringList>, entries);
        QFETCH(QString, comment);
        QFETCH(bool, matches);
        CommentKeywordRule keywordRule;
        for (const auto &entry : entries)
            keywordRule.append({entry[0], entry[1]});
        QCOMPARE(CommentKeywordRules::matches(keywordRule, comment), matches);
    }

    void blocking()
    {
        // The words of one block rule work together: the comment is blocked only if all are
        // present, and the answer joins them with " + ".
        const CommentKeywordRule refund{{u"BLOCK"_qs, u"退"_qs}, {u"BLOCK"_qs, u"款"_qs}};
        QCOMPARE(CommentKeywordRules::blockedKeyword({refund}, u"我要退款"_qs), u"退 + 款"_qs);
        QCOMPARE(CommentKeywordRules::blockedKeyword({refund}, u"退货"_qs), std::nullopt);
        const CommentKeywordRule twice{{u"BLOCK"_qs, u"a"_qs}, {u"BLOCK"_qs, u"A"_qs}};
        // The two words differ only in case, which makes the rule invalid. An invalid block rule
        // blocks even an empty comment, with a fixed text in place of a keyword.
        QCOMPARE(CommentKeywordRules::blockedKeyword({twice}, QString()), u"规则配置无效"_qs);
        // The message quotes the word as typed, trimmed but in its own case, and not the spelling
        // already in the list.
        QCOMPARE(CommentKeywordRules::additionError(u" Abc "_qs, {u"abc"_qs}), u"「Abc」已在列表中"_qs);
        // The limit is inclusive: 50 characters pass and 51 do not.
        QCOMPARE(CommentKeywordRules::valid(QString(50, u'中')), true);
        QCOMPARE(CommentKeywordRules::valid(QString(51, u'中')), false);
    }

    void editing()
    {
        using namespace CommentEditor;
        // Two numbers side by side are refused, which fits the matcher: the first would swallow
        // the digits meant for the second. Segments are numbered from 1 in messages.
        QCOMPARE(validationError({rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)}),
                 u"第 2 段：两段数字之间需要加文字"_qs);
        // A range written with a hyphen is parsed, put in ascending order and written back with
        // decimals: "3-1" becomes "1.0~3.0". One with a tilde keeps its digits and loses only the
        // spaces.
        QCOMPARE(normalized(rule(u"NUMBER"_qs, u" 3-1 "_qs, u"range"_qs)).elementValue, u"1.0~3.0"_qs);
        QCOMPARE(normalized(rule(u"NUMBER"_qs, u"5 ~ 9"_qs, u"range"_qs)).elementValue, u"5~9"_qs);
        QCOMPARE(validationError({rule(u"NUMBER"_qs, u"1~2~3"_qs, u"range"_qs)}), u"第 1 段：最小值必须小于最大值"_qs);
        // The full-width １ counts as a digit, just as the matcher reads it as one.
        QCOMPARE(rowError(rule(u"TEXT"_qs, u"第１号"_qs), std::nullopt), u"固定文字不能包含数字"_qs);
        // rowError() checks the row as given: a count with spaces around it is not read as a
        // number.
        QCOMPARE(rowError(rule(u"SYMBOL"_qs, u" 5 "_qs), std::nullopt), u"请填写大于 0 的字数"_qs);
        // A typed count is turned into that many stars, up to 1000; a larger one stays as typed
        // and is refused.
        QCOMPARE(normalized(rule(u"SYMBOL"_qs, u"1000"_qs)).elementValue.size(), 1000);
        QCOMPARE(rowError(rule(u"SYMBOL"_qs, u"1001"_qs), std::nullopt), u"字数最多 1000"_qs);
        // The editor takes kinds only in upper case, while the keyword matcher also accepts
        // "contains".
        QCOMPARE(rowError(rule(u"contains"_qs, u"x"_qs), std::nullopt), u"请选择这一段的内容"_qs);
        QCOMPARE(CommentSimulation::commentPreviewExample(
                     {rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs), rule(u"SYMBOL"_qs, {}, {}, 3)}, 1),
                 u"24号优惠喜"_qs);
    }

    // ---- keyword lists ----

    void keywordValidation_data()
    {
        QTest::addColumn<CommentKeywordRule>("rule");
        QTest::addColumn<std::optional<QString>>("message");
        // An empty optional means the rule has no error; a message means it is refused.
        const std::optional<QString> none;
        const std::optional<QString> mixed = CommentKeywordRules::mixedKindsMessage;
        QTest::newRow("empty") << CommentKeywordRule() << none;
        QTest::newRow("contains and block") << CommentKeywordRule{{u"CONTAINS"_qs, u"a"_qs}, {u"BLOCK"_qs, u"b"_qs}} << mixed;
        QTest::newRow("number then contains") << CommentKeywordRule{{u"NUMBER"_qs, u"9"_qs}, {u"CONTAINS"_qs, u"a"_qs}}
                                              << mixed;
        QTest::newRow("format only") << CommentKeywordRule{{u"NUMBER"_qs, u"9"_qs}, {u"TEXT"_qs, u"件"_qs}} << none;
        // These 21 words are also blank and alike, so the row fixes the order of checks: the count
        // is reported before length or duplicates.
        QTest::newRow("21 blank words report the count") << CommentKeywordRule(21, {u"CONTAINS"_qs, u"  "_qs})
                                                         << std::optional(CommentKeywordRules::tooManyWordsMessage);
        // Twenty is the largest number of words allowed, and the digits 0 to 19 keep them
        // distinct. The lower-case kind is accepted here too.
        CommentKeywordRule twenty;
        for (int i = 0; i < 20; ++i)
            twenty.append({u"block"_qs, QString::number(i)});
        QTest::newRow("20 distinct words") << twenty << none;
        QTest::newRow("51 characters") << CommentKeywordRule{{u"CONTAINS"_qs, QString(51, u'字')}}
                                       << std::optional(CommentKeywordRules::wordLengthMessage);
        // The ideographic space U+3000 is trimmed like an ordinary one, so 52 typed characters
        // come down to the allowed 50.
        QTest::newRow("50 characters trimmed") << CommentKeywordRule{{u"CONTAINS"_qs, u" "_qs + QString(50, u'字') + u"\u3000"_qs}}
                                               << none;
        // A word that trims to nothing gets the length message, so that message covers both too
        // short and too long.
        QTest::newRow("spaces only") << CommentKeywordRule{{u"CONTAINS"_qs, u"\u00a0 "_qs}}
                                     << std::optional(CommentKeywordRules::wordLengthMessage);
        // The limit counts code points, not visible characters: 26 thumbs with a skin tone are 52
        // and too long, though they look like 26.
        QTest::newRow("emoji counts its scalars") << CommentKeywordRule{{u"CONTAINS"_qs, u"👍🏽"_qs.repeated(26)}}
                                                  << std::optional(CommentKeywordRules::wordLengthMessage);
        QTest::newRow("same word in another case") << CommentKeywordRule{{u"BLOCK"_qs, u"Red"_qs}, {u"BLOCK"_qs, u" red "_qs}}
                                                   << std::optional(CommentKeywordRules::duplicateWordMessage);
        QTest::newRow("same word composed and decomposed")
            << CommentKeywordRule{{u"CONTAINS"_qs, u"caf\u00e9"_qs}, {u"CONTAINS"_qs, u"cafe\u0301"_qs}}
            << std::optional(CommentKeywordRules::duplicateWordMessage);
        QTest::newRow("full width is another word") << CommentKeywordRule{{u"CONTAINS"_qs, u"red"_qs}, {u"CONTAINS"_qs, u"ＲＥＤ"_qs}}
                                                    << none;
        // Invisible characters are dropped before the length is checked, so this word counts as
        // empty.
        QTest::newRow("a zero width space is no word") << CommentKeywordRule{{u"BLOCK"_qs, u" \u200B "_qs}}
                                                       << std::optional(CommentKeywordRules::wordLengthMessage);
        QTest::newRow("same word with a zero width space")
            << CommentKeywordRule{{u"BLOCK"_qs, u"退款"_qs}, {u"BLOCK"_qs, u"退\u200B款"_qs}}
            << std::optional(CommentKeywordRules::duplicateWordMessage);
    }
    void keywordValidation()
    {
        QFETCH(CommentKeywordRule, rule);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(CommentKeywordRules::validationError(rule), message);
        // The prepared form checks the rule by its own route and must give the same verdict as the
        // static function.
        QCOMPARE(PreparedCommentKeywordRule(rule).validationError(), message);
    }

    void blockedKeywords_data()
    {
        QTest::addColumn<QList<CommentKeywordRule>>("groups");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<std::optional<QString>>("blocked");
        // The first word is stored with spaces around it; the expected answer "退 + 款" shows that
        // the trimmed form is both searched for and reported.
        const CommentKeywordRule refund{{u"BLOCK"_qs, u" 退 "_qs}, {u"BLOCK"_qs, u"款"_qs}};
        const CommentKeywordRule tooMany(21, {u"BLOCK"_qs, u"x"_qs});
        const std::optional<QString> invalid = CommentKeywordRules::invalidRuleKeyword;
        QTest::newRow("all words present") << QList<CommentKeywordRule>{refund} << u"我要退款"_qs << std::optional<QString>(u"退 + 款"_qs);
        QTest::newRow("one word missing") << QList<CommentKeywordRule>{refund} << u"退货"_qs << std::optional<QString>();
        QTest::newRow("no groups") << QList<CommentKeywordRule>() << u"退款"_qs << std::optional<QString>();
        QTest::newRow("21 words block even the empty comment") << QList<CommentKeywordRule>{tooMany} << QString() << invalid;
        // Only BLOCK groups can block. A CONTAINS group is skipped even when its word is in the
        // comment.
        QTest::newRow("contains groups are passed over")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"CONTAINS"_qs, u"退"_qs}}} << u"退"_qs << std::optional<QString>();
        // Groups are taken in order. The first one is invalid and answers at once, although the
        // second would have blocked "退款" by name.
        QTest::newRow("an invalid group stops the search")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"a"_qs}, {u"BLOCK"_qs, u"A"_qs}}, refund} << u"退款"_qs << invalid;
        QTest::newRow("a comment with a zero width space")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"退款"_qs}}} << u"我要退\u200B款"_qs
            << std::optional<QString>(u"退款"_qs);
        // The invisible character is removed from the saved word as well as from the comment, and
        // the answer shows the cleaned word.
        QTest::newRow("a word saved with a zero width space")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"退\u200B款"_qs}}} << u"我要退款"_qs
            << std::optional<QString>(u"退款"_qs);
        QTest::newRow("a comment with an annotation mark")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"退款"_qs}}} << u"退\uFFF9款"_qs
            << std::optional<QString>(u"退款"_qs);
        // Saved before words were read as shown, a rule keeps working: no word turns it invalid.
        QTest::newRow("saved words alike but for a zero width space")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"退"_qs}, {u"BLOCK"_qs, u"退\u200B"_qs}}}
            << u"我要退货"_qs << std::optional<QString>(u"退 + 退"_qs);
        // An empty search word would be found in every comment. Such a saved word must neither
        // block everything nor make the rule invalid, although validationError() refuses it when
        // entered.
        QTest::newRow("a saved word that reads as nothing")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"\u200B"_qs}}} << u"\u200B12"_qs
            << std::optional<QString>();
        // A group that does not match lets the search go on, so the second one still blocks.
        QTest::newRow("a later group blocks")
            << QList<CommentKeywordRule>{CommentKeywordRule{{u"BLOCK"_qs, u"差评"_qs}}, refund} << u"退款吧"_qs << std::optional<QString>(u"退 + 款"_qs);
    }
    void blockedKeywords()
    {
        QFETCH(QList<CommentKeywordRule>, groups);
        QFETCH(QString, comment);
        QFETCH(std::optional<QString>, blocked);
        QCOMPARE(CommentKeywordRules::blockedKeyword(groups, comment), blocked);
        // Prepared once, the same rules answer every later comment alike.
        const PreparedCommentKeywordRules prepared(groups);
        // The second round shows that a lookup leaves nothing behind in the prepared rules that
        // changes a later answer.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(prepared.blockedKeyword(comment), blocked);
            // An unrelated comment passes unless a group is invalid, because an invalid group
            // blocks whatever the comment says. Words added to the table must therefore not occur
            // in this comment.
            QCOMPARE(prepared.blockedKeyword(u"无关评论"_qs),
                     blocked == CommentKeywordRules::invalidRuleKeyword ? blocked : std::nullopt);
        }
    }

    void preparedContainsGroups()
    {
        const CommentKeywordRule red{{u"contains"_qs, u"Red"_qs}};
        const CommentKeywordRule sizeAndColour{{u"CONTAINS"_qs, u" 红色 "_qs}, {u"CONTAINS"_qs, u"M码"_qs}};
        const CommentKeywordRule twice{{u"CONTAINS"_qs, u"a"_qs}, {u"CONTAINS"_qs, u"A"_qs}};
        const CommentKeywordRule block{{u"BLOCK"_qs, u"m码"_qs}};
        // The order sets the indexes used below: twice is 0, block 1, sizeAndColour 2 and red 3.
        const PreparedCommentKeywordRules prepared({twice, block, sizeAndColour, red});
        // Groups 2 and 3 both match and the earlier one wins. The index counts the invalid and
        // BLOCK groups too, so it points into the list as passed in.
        QCOMPARE(prepared.firstMatchingGroup(u"m码红色 red"_qs), qsizetype(2));
        QCOMPARE(prepared.firstMatchingGroup(u"I want RED"_qs), qsizetype(3));
        QCOMPARE(prepared.firstMatchingGroup(u"a A"_qs), std::nullopt); // an invalid contains rule matches nothing
        // The invalid group at index 0 is a CONTAINS rule, so it does not block. Blocking goes on
        // to group 1 and reports its word as saved.
        QCOMPARE(prepared.blockedKeyword(u"M码"_qs), u"m码"_qs);
        QVERIFY(prepared.groups()[3].matches(u"RED"_qs));
        // matches() is false for a BLOCK group, while allPresent() only asks whether the words are
        // there, whatever the kind. Swapping the two would let block rules select comments.
        QVERIFY(!prepared.groups()[1].matches(u"m码"_qs));
        QVERIFY(prepared.groups()[1].allPresent(u"M码"_qs));
        QCOMPARE(PreparedCommentKeywordRules().blockedKeyword(u"x"_qs), std::nullopt);
    }

    void additionErrors_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<std::optional<QString>>("message");
        // A list that is already full, used below to show which message wins when several apply.
        QStringList twenty;
        for (int i = 0; i < 20; ++i)
            twenty.append(QString::number(i));
        QTest::newRow("listed in another case") << u" Abc "_qs << QStringList{u"abc"_qs}
                                                << std::optional<QString>(u"「Abc」已在列表中"_qs);
        QTest::newRow("list full") << u"new"_qs << twenty << std::optional(CommentKeywordRules::tooManyWordsMessage);
        // The blank word is reported before the full list, and so is a word already listed in the
        // next row. The count comes last.
        QTest::newRow("blank with list full") << u"  "_qs << twenty << std::optional(CommentKeywordRules::wordLengthMessage);
        QTest::newRow("listed with list full") << u"7"_qs << twenty << std::optional<QString>(u"「7」已在列表中"_qs);
        QTest::newRow("51 characters") << QString(51, u'字') << QStringList() << std::optional(CommentKeywordRules::wordLengthMessage);
        QTest::newRow("fits") << u"红色"_qs << QStringList{u"蓝色"_qs} << std::optional<QString>();
    }
    void additionErrors()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, existing);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(CommentKeywordRules::additionError(word, existing), message);
    }

    // ---- rule editing ----

    void rowErrors_data()
    {
        QTest::addColumn<CommentRule>("row");
        QTest::addColumn<std::optional<CommentRule>>("previous");
        QTest::addColumn<std::optional<QString>>("message");
        // No previous row, as for the first segment. Only the row under test is then judged.
        const std::optional<CommentRule> first;
        const std::optional<QString> none;
        const std::optional<QString> numbers = u"填写指定数字，例如 1, 3, 5"_qs;
        const std::optional<QString> range = u"最小值必须小于最大值"_qs;
        const std::optional<QString> count = u"请填写大于 0 的字数"_qs;
        QTest::newRow("fixed fraction") << rule(u"NUMBER"_qs, u"1.5"_qs, u"fixed"_qs) << first << none;
        // A multiple accepts a sign and an exponent, while a fixed number with an exponent is
        // refused further down.
        QTest::newRow("multiple with sign and exponent") << rule(u"NUMBER"_qs, u"-2/3e1"_qs, u"multiple"_qs) << first << none;
        QTest::newRow("fixed with two numbers") << rule(u"NUMBER"_qs, u"1/2"_qs, u"fixed"_qs) << first << numbers;
        QTest::newRow("multiple with a letter") << rule(u"NUMBER"_qs, u"1,a"_qs, u"multiple"_qs) << first << numbers;
        QTest::newRow("fixed empty") << rule(u"NUMBER"_qs, u" "_qs, u"fixed"_qs) << first << numbers;
        QTest::newRow("fixed infinite") << rule(u"NUMBER"_qs, u"1e999"_qs, u"fixed"_qs) << first << numbers;
        // The bounds must differ: equal ends are refused, not read as a single value.
        QTest::newRow("range equal bounds") << rule(u"NUMBER"_qs, u"5~5"_qs, u"range"_qs) << first << range;
        // With a tilde the order is not corrected, so a reversed range is an error here, whereas
        // normalized() sorts one written with a dash.
        QTest::newRow("range reversed") << rule(u"NUMBER"_qs, u"9~3"_qs, u"range"_qs) << first << range;
        QTest::newRow("range with hyphen") << rule(u"NUMBER"_qs, u"3-9"_qs, u"range"_qs) << first << none;
        // What the live matcher cannot read is refused, or the rule would print for no comment.
        const std::optional<QString> readable = u"区间两端只能填写数字，例如 1~20"_qs;
        QTest::newRow("range from a bare fraction") << rule(u"NUMBER"_qs, u".5~2"_qs, u"range"_qs) << first << readable;
        QTest::newRow("range with exponents") << rule(u"NUMBER"_qs, u"1e0~1e2"_qs, u"range"_qs) << first << readable;
        QTest::newRow("range with plus signs") << rule(u"NUMBER"_qs, u"+1~+9"_qs, u"range"_qs) << first << readable;
        QTest::newRow("range to a trailing point") << rule(u"NUMBER"_qs, u"1~5."_qs, u"range"_qs) << first << readable;
        // The leading minus is read as a sign and not as the separator, and a space after the
        // tilde is allowed.
        QTest::newRow("range of signed fractions") << rule(u"NUMBER"_qs, u"-1.5~ 2.25"_qs, u"range"_qs) << first << none;
        QTest::newRow("fixed exponent") << rule(u"NUMBER"_qs, u"1e1"_qs, u"fixed"_qs) << first << numbers;
        QTest::newRow("fixed plus sign") << rule(u"NUMBER"_qs, u"+3"_qs, u"fixed"_qs) << first << numbers;
        QTest::newRow("fixed hexadecimal") << rule(u"NUMBER"_qs, u"0x1A"_qs, u"fixed"_qs) << first << numbers;
        // A bare fraction is fine for a fixed number although the range rows above refuse it, so
        // the two kinds need separate checks.
        QTest::newRow("fixed bare fraction") << rule(u"NUMBER"_qs, u".5"_qs, u"fixed"_qs) << first << none;
        QTest::newRow("range of three pieces") << rule(u"NUMBER"_qs, u"1~2~3"_qs, u"range"_qs) << first << range;
        // Number types are case-sensitive: "Fixed" is unknown and is answered like a row with no
        // kind chosen.
        QTest::newRow("unknown number type") << rule(u"NUMBER"_qs, u"1"_qs, u"Fixed"_qs) << first
                                             << std::optional<QString>(u"请选择这一段的内容"_qs);
        // The row is also empty, but the clash with the number before it is reported first.
        QTest::newRow("number after number") << rule(u"NUMBER"_qs, {}, u"fixed"_qs)
                                             << std::optional(rule(u"NUMBER"_qs, {}, u"random"_qs))
                                             << std::optional<QString>(u"两段数字之间需要加文字"_qs);
        QTest::newRow("text") << rule(u"TEXT"_qs, u"号"_qs) << first << none;
        QTest::newRow("text empty") << rule(u"TEXT"_qs, u" "_qs) << first << std::optional<QString>(u"填写固定文字，例如「号」"_qs);
        QTest::newRow("text with digit") << rule(u"TEXT"_qs, u"第1号"_qs) << first
                                         << std::optional<QString>(u"固定文字不能包含数字"_qs);
        QTest::newRow("symbol 1000") << rule(u"SYMBOL"_qs, u"1000"_qs) << first << none;
        QTest::newRow("symbol 0") << rule(u"SYMBOL"_qs, u"0"_qs) << first << count;
        QTest::newRow("symbol -3") << rule(u"SYMBOL"_qs, u"-3"_qs) << first << count;
        // Stars are the stored form of a count and digits the typed one; both must be accepted.
        QTest::newRow("symbol stars") << rule(u"SYMBOL"_qs, u"***"_qs, {}, 3) << first << none;
        QTest::newRow("keyword empty") << rule(u"CONTAINS"_qs, u" "_qs) << first << std::optional<QString>(u"这个词还没填"_qs);
        QTest::newRow("keyword 51 characters") << rule(u"BLOCK"_qs, QString(51, u'a')) << first
                                               << std::optional<QString>(u"每个词最多 50 个字符"_qs);
        QTest::newRow("no kind") << rule({}, u"x"_qs) << first << std::optional<QString>(u"请选择这一段的内容"_qs);
    }
    void rowErrors()
    {
        QFETCH(CommentRule, row);
        QFETCH(std::optional<CommentRule>, previous);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(CommentEditor::rowError(row, previous), message);
    }

    void templateValidation_data()
    {
        QTest::addColumn<QList<CommentRule>>("rules");
        QTest::addColumn<std::optional<QString>>("message");
        // An empty template is refused here, while an empty keyword rule passes its own check
        // above.
        QTest::newRow("empty") << QList<CommentRule>() << std::optional<QString>(u"请选择第一段的内容"_qs);
        QTest::newRow("valid format") << QList{rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs)}
                                      << std::optional<QString>();
        // The keyword check covers the whole template and runs before the rows are checked one by
        // one, so its message has no position in front.
        QTest::newRow("keyword check runs first") << QList{rule(u"CONTAINS"_qs, QString(51, u'词'))}
                                                  << std::optional(CommentKeywordRules::wordLengthMessage);
        QTest::newRow("mixed kinds") << QList{rule(u"NUMBER"_qs, u"9"_qs, u"fixed"_qs), rule(u"CONTAINS"_qs, u"a"_qs)}
                                     << std::optional(CommentKeywordRules::mixedKindsMessage);
        // The lower-case kind passes the keyword check and fails in the row check. It still counts
        // as a word, so the position reads 个词 and not 段.
        QTest::newRow("lower-case keyword row") << QList{rule(u"contains"_qs, u"x"_qs)}
                                                << std::optional<QString>(u"第 1 个词：请选择这一段的内容"_qs);
        QTest::newRow("second segment") << QList{rule(u"TEXT"_qs, u"号"_qs), rule(u"SYMBOL"_qs, u"1001"_qs)}
                                        << std::optional<QString>(u"第 2 段：字数最多 1000"_qs);
        // An empty row blocks saving even though inlineError() stays silent about it while the
        // user is typing.
        QTest::newRow("unfinished row counts") << QList{rule(u"TEXT"_qs, u"号"_qs), rule(u"TEXT"_qs, {})}
                                               << std::optional<QString>(u"第 2 段：填写固定文字，例如「号」"_qs);
    }
    void templateValidation()
    {
        QFETCH(QList<CommentRule>, rules);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(CommentEditor::validationError(rules), message);
    }

    void normalizedRows_data()
    {
        QTest::addColumn<CommentRule>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("maxLength");
        QTest::newRow("range with hyphen") << rule(u"NUMBER"_qs, u"3-9"_qs, u"range"_qs) << u"3.0~9.0"_qs << qint64(0);
        QTest::newRow("range with tilde") << rule(u"NUMBER"_qs, u"3~9"_qs, u"range"_qs) << u"3~9"_qs << qint64(0);
        QTest::newRow("range reversed dash") << rule(u"NUMBER"_qs, u"9—3"_qs, u"range"_qs) << u"3.0~9.0"_qs << qint64(0);
        // With no number type given, the row is treated as random and its value is replaced by the
        // label.
        QTest::newRow("random with value") << rule(u"NUMBER"_qs, u"12"_qs) << u"9(任意数字)"_qs << qint64(0);
        // Commas, the 、 mark and spaces all become a single slash, the separator the matcher tests
        // use for listed numbers.
        QTest::newRow("multiple separators") << rule(u"NUMBER"_qs, u" 1，3 、5 "_qs, u"multiple"_qs) << u"1/3/5"_qs << qint64(0);
        QTest::newRow("fixed trimmed") << rule(u"NUMBER"_qs, u"\u3000 3 "_qs, u"fixed"_qs) << u"3"_qs << qint64(0);
        QTest::newRow("symbol count") << rule(u"SYMBOL"_qs, u"4"_qs) << u"****"_qs << qint64(4);
        QTest::newRow("symbol stars kept") << rule(u"SYMBOL"_qs, u"***"_qs, {}, 3) << u"***"_qs << qint64(3);
        // Over the limit the value is left as typed instead of growing into 1001 stars, so
        // rowError() can still see the number and refuse it.
        QTest::newRow("symbol over the limit") << rule(u"SYMBOL"_qs, u"1001"_qs) << u"1001"_qs << qint64(1001);
        // With no value typed, the stars are rebuilt from maxLength, so the count is not lost.
        QTest::newRow("symbol empty keeps count") << rule(u"SYMBOL"_qs, {}, {}, 7) << u"*******"_qs << qint64(7);
        // A word is saved as it is seen: what shows nothing typed or pasted into it is left out.
        QTest::newRow("block word with a zero width space") << rule(u"BLOCK"_qs, u" 退\u200B款\u200B "_qs) << u"退款"_qs
                                                            << qint64(0);
        QTest::newRow("contains word with an annotation mark") << rule(u"CONTAINS"_qs, u"\uFFF9红"_qs) << u"红"_qs << qint64(0);
        // Only keywords lose invisible characters. Fixed text keeps its zero width space, and only
        // the spaces around it go.
        QTest::newRow("fixed text is only trimmed") << rule(u"TEXT"_qs, u" 号\u200B "_qs) << u"号\u200B"_qs << qint64(0);
    }
    void normalizedRows()
    {
        QFETCH(CommentRule, row);
        QFETCH(QString, value);
        QFETCH(qint64, maxLength);
        const CommentRule result = CommentEditor::normalized(row);
        QCOMPARE(result.elementValue, value);
        QCOMPARE(result.maxLength, maxLength);
        // Tidying must keep the id, or the result could no longer be traced to its row.
        QCOMPARE(result.id, row.id);
    }

    void editorHelpers()
    {
        using namespace CommentEditor;
        // Stars are shown as their count. A number being typed is shown as it stands, even if
        // maxLength still holds 3, as the next line checks.
        QCOMPARE(lengthText(rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)), u"3"_qs);
        QCOMPARE(lengthText(rule(u"SYMBOL"_qs, u"12"_qs, {}, 3)), u"12"_qs);
        // The second of two numbers shows its message even while empty; an unfinished row shows none.
        QCOMPARE(inlineError(rule(u"NUMBER"_qs, {}, u"fixed"_qs), rule(u"NUMBER"_qs, {}, u"random"_qs)),
                 u"两段数字之间需要加文字"_qs);
        QCOMPARE(inlineError(rule(u"TEXT"_qs, {}), std::nullopt), std::nullopt);
        QCOMPARE(inlineError(rule(u"TEXT"_qs, u"1"_qs), std::nullopt), u"固定文字不能包含数字"_qs);
        // Blank keyword rows, in either case, hold nothing worth keeping. A format row counts as
        // content even when empty, as the next line shows.
        QCOMPARE(hasDraftContent({rule(u"CONTAINS"_qs, {}), rule(u"block"_qs, u" "_qs)}), false);
        QCOMPARE(hasDraftContent({rule(u"CONTAINS"_qs, {}), rule(u"TEXT"_qs, {})}), true);
        QCOMPARE(hasDraftContent({}), false);
        // The fields come from the tidied range, so a hyphen gives "1.0" and "99.0", not the
        // digits as typed.
        QCOMPARE(rangeFields(rule(u"NUMBER"_qs, u"1-99"_qs, u"range"_qs)), std::pair(u"1.0"_qs, u"99.0"_qs));
    }

    // ---- examples ----

    void previewExamples_data()
    {
        QTest::addColumn<QList<CommentRule>>("rules");
        QTest::addColumn<quint64>("variant");
        QTest::addColumn<QString>("example");
        // One row of each sample kind. The variant selects the number and the text together, and
        // the text is cut to 3 characters.
        const QList<CommentRule> mixed{rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs),
                                           rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)};
        QTest::newRow("variant 0") << mixed << quint64(0) << u"9号红色款"_qs;
        QTest::newRow("variant 1") << mixed << quint64(1) << u"24号优惠喜"_qs;
        QTest::newRow("variant 2") << mixed << quint64(2) << u"81号蓝色现"_qs;
        // The sample has 6 characters and 8 are wanted, so 字 fills the last two places.
        QTest::newRow("symbol longer than the sample") << QList{rule(u"SYMBOL"_qs, {}, {}, 8)} << quint64(0)
                                                       << u"红色款式备注字字"_qs;
        // With no count the whole sample is shown. Variant 5 gives the same sample that variant 2
        // starts with, three steps earlier.
        QTest::newRow("symbol of any length") << QList{rule(u"SYMBOL"_qs, {}, {}, 0)} << quint64(5) << u"蓝色现货可拍"_qs;
        // The variant wraps around the listed numbers: 4 modulo 3 is 1, which selects the second
        // one, 3.
        QTest::newRow("multiple wraps") << QList{rule(u"NUMBER"_qs, u"1/3/5"_qs, u"multiple"_qs)} << quint64(4) << u"3"_qs;
        QTest::newRow("range low") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << quint64(0) << u"1"_qs;
        QTest::newRow("range high") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << quint64(1) << u"99"_qs;
        QTest::newRow("range fraction") << QList{rule(u"NUMBER"_qs, u"0.5~2"_qs, u"range"_qs)} << quint64(0) << u"0.5"_qs;
        // A range that cannot be read still gives an example, falling back to 9, as does the empty
        // fixed number below.
        QTest::newRow("range unreadable") << QList{rule(u"NUMBER"_qs, u"a~b"_qs, u"range"_qs)} << quint64(0) << u"9"_qs;
        QTest::newRow("fixed empty") << QList{rule(u"NUMBER"_qs, {}, u"fixed"_qs)} << quint64(0) << u"9"_qs;
    }
    void previewExamples()
    {
        QFETCH(QList<CommentRule>, rules);
        QFETCH(quint64, variant);
        QFETCH(QString, example);
        QCOMPARE(CommentSimulation::commentPreviewExample(rules, variant), example);
    }
};

// The moc include below stays outside the namespace, because moc writes the qualified class name
// itself. It is needed since a Q_OBJECT class is defined in this .cpp.
NIMBREL_TEST_GUILESS_MAIN(TestCommentRules)

} // namespace tst_commentrules

#include "tst_commentrules.moc"
