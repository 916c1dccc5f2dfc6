/*
 * Pins down how danmu rules judge a comment, both as an ordered format and as keyword lists, and
 * how the editor cleans and checks a rule. The table-driven slots fetch rows filled in by the slot
 * of the same name with the _data suffix, while blocking and editing check their cases directly.
 * Expected messages are compared word for word, so rewording one in the models breaks a test here.
 */
#include "models/DanmuKeywordRules.h"
#include "models/NativeDanmuEditor.h"

#include <QTest>

namespace {
// An omitted type or length becomes an empty string or 0, so a row spells out only what matters to
// its case.
NativeDanmuRule rule(const QString &element, const QString &value, const QString &type = {}, qint64 maxLength = 0)
{
    NativeDanmuRule r;
    r.templateElement = element;
    r.elementValue = value;
    r.numberType = type;
    r.maxLength = maxLength;
    return r;
}
} // namespace

class TestDanmuRules : public QObject {
    Q_OBJECT
private slots:
    void simulation_data()
    {
        QTest::addColumn<QList<NativeDanmuRule>>("rules");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("reason");
        const QString ok = u"符合当前格式；实际打印还需通过屏蔽等条件"_qs;
        // A number followed by the fixed text 号. "12号" satisfies both segments, "12" stops before
        // the second and "号" already fails at the first.
        const QList<NativeDanmuRule> numberHao{rule(u"NUMBER"_qs, u"9(任意数字)"_qs, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs)};
        QTest::newRow("number text") << numberHao << u"12号"_qs << true << ok;
        QTest::newRow("negative fraction") << numberHao << u"-1.5号"_qs << true << ok;
        // The rules must use up the whole comment; the one space left over is quoted in the
        // reason.
        QTest::newRow("trailing space") << numberHao << u"12号 "_qs << false << u"末尾多了「 」"_qs;
        QTest::newRow("no number") << numberHao << u"号"_qs << false << u"这里需要任意数字"_qs;
        QTest::newRow("ended early") << numberHao << u"12"_qs << false << u"还需固定文字「号」"_qs;
        QTest::newRow("text case") << QList{rule(u"TEXT"_qs, u"ab"_qs)} << u"AB"_qs << true << ok;
        // The choice 1 is a prefix of 13. Taking it would leave "3件", which the next segment
        // refuses, so 13 has to be consumed.
        QTest::newRow("multiple longest") << QList{rule(u"NUMBER"_qs, u"1/13"_qs, u"multiple"_qs), rule(u"TEXT"_qs, u"件"_qs)}
                                          << u"13件"_qs << true << ok;
        // Only 1 fits here, so the failure is reported by the text segment, which finds "3件"
        // instead of 件.
        QTest::newRow("multiple miss") << QList{rule(u"NUMBER"_qs, u"1/3"_qs, u"multiple"_qs), rule(u"TEXT"_qs, u"件"_qs)}
                                       << u"13件"_qs << false << u"这里需要固定文字「件」"_qs;
        // Fixed numbers compare by value, so the leading zero does no harm.
        QTest::newRow("fixed numeric") << QList{rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)} << u"03"_qs << true << ok;
        QTest::newRow("fixed wrong") << QList{rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)} << u"4"_qs << false
                                     << u"需要固定数字 3"_qs;
        QTest::newRow("range out") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"100"_qs << false
                                   << u"需要1～99 内的数字"_qs;
        QTest::newRow("range fraction") << QList{rule(u"NUMBER"_qs, u"1~99"_qs, u"range"_qs)} << u"5.5"_qs << true << ok;
        QTest::newRow("symbol chinese") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"红色款"_qs << true << ok;
        QTest::newRow("symbol digit") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"a1c"_qs << false
                                      << u"限定位置只能是文字"_qs;
        QTest::newRow("symbol short") << QList{rule(u"SYMBOL"_qs, u"***"_qs, {}, 3)} << u"ab"_qs << false << u"还需 1 位文字"_qs;
        // Length counts visible characters: these two emoji take twelve UTF-16 units but fill
        // exactly two places.
        QTest::newRow("symbol emoji clusters") << QList{rule(u"SYMBOL"_qs, u"**"_qs, {}, 2)} << u"👍🏽👨‍👩‍👧"_qs << true << ok;
        // A length of 0 still does not let an empty comment pass.
        QTest::newRow("symbol zero empty") << QList{rule(u"SYMBOL"_qs, {}, {}, 0)} << QString() << false << u"还需任意文字"_qs;
        QTest::newRow("symbol negative") << QList{rule(u"SYMBOL"_qs, {}, {}, -4)} << u"abc"_qs << false << u"这里需要任意文字"_qs;
        QTest::newRow("keyword in format") << QList{rule(u"CONTAINS"_qs, u"红"_qs)} << u"红"_qs << false
                                           << u"当前条件无法识别，请重新添加"_qs;
        QTest::newRow("no rules") << QList<NativeDanmuRule>() << u"1"_qs << false << u"请先添加条件"_qs;
    }
    void simulation()
    {
        QFETCH(QList<NativeDanmuRule>, rules);
        QFETCH(QString, comment);
        QFETCH(bool, matched);
        QFETCH(QString, reason);
        const auto result = NativeDanmuSimulation::evaluateDanmuRules(rules, comment);
        // The reason is compared first because a failed QCOMPARE leaves the slot, and the text
        // tells more than a wrong bool.
        QCOMPARE(result.reason, reason);
        QCOMPARE(result.matched, matched);
    }

    void keywords_data()
    {
        QTest::addColumn<QList<QStringList>>("entries"); // type, value pairs
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("matches");
        QTest::newRow("case") << QList<QStringList>{{u"contains"_qs, u"Red"_qs}} << u"I want RED one"_qs << true;
        // Both keywords must occur, in whatever order, after trimming and without regard to case.
        QTest::newRow("trimmed order") << QList<QStringList>{{u"CONTAINS"_qs, u" 红色 "_qs}, {u"CONTAINS"_qs, u"M码"_qs}}
                                       << u"m码红色"_qs << true;
        // Case is ignored, but full-width letters are not folded to their ASCII forms.
        QTest::newRow("full width") << QList<QStringList>{{u"CONTAINS"_qs, u"red"_qs}} << u"ＲＥＤ"_qs << false;
        // A letter plus combining accent equals the precomposed letter.
        QTest::newRow("canonical") << QList<QStringList>{{u"CONTAINS"_qs, u"e\u0301"_qs}} << u"caf\u00e9"_qs << true;
        QTest::newRow("block never matches") << QList<QStringList>{{u"BLOCK"_qs, u"a"_qs}} << u"a"_qs << false;
    }
    void keywords()
    {
        QFETCH(QList<QStringList>, entries);
        QFETCH(QString, comment);
        QFETCH(bool, matches);
        DanmuKeywordRule keywordRule;
        for (const auto &entry : entries)
            keywordRule.append({entry[0], entry[1]});
        QCOMPARE(DanmuKeywordRules::matches(keywordRule, comment), matches);
    }

    void blocking()
    {
        // A block rule needs all of its entries: "我要退款" holds both, "退货" only the first.
        const DanmuKeywordRule refund{{u"BLOCK"_qs, u"退"_qs}, {u"BLOCK"_qs, u"款"_qs}};
        QCOMPARE(DanmuKeywordRules::blockedKeyword({refund}, u"我要退款"_qs), u"退 + 款"_qs);
        QCOMPARE(DanmuKeywordRules::blockedKeyword({refund}, u"退货"_qs), std::nullopt);
        // Entries that differ only in case make the rule invalid, which is reported even for an
        // empty comment.
        const DanmuKeywordRule twice{{u"BLOCK"_qs, u"a"_qs}, {u"BLOCK"_qs, u"A"_qs}};
        QCOMPARE(DanmuKeywordRules::blockedKeyword({twice}, QString()), u"规则配置无效"_qs);
        QCOMPARE(DanmuKeywordRules::additionError(u" Abc "_qs, {u"abc"_qs}), u"「Abc」已在列表中"_qs);
        QCOMPARE(DanmuKeywordRules::valid(QString(50, u'中')), true);
        QCOMPARE(DanmuKeywordRules::valid(QString(51, u'中')), false);
    }

    void editing()
    {
        using namespace NativeDanmuEditor;
        QCOMPARE(validationError({rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"NUMBER"_qs, u"3"_qs, u"fixed"_qs)}),
                 u"第 2 段：两段数字之间需要加文字"_qs);
        // Reversed ends are swapped and come back with a decimal part, whereas "5 ~ 9" is already
        // in order and loses only its spaces.
        QCOMPARE(normalized(rule(u"NUMBER"_qs, u" 3-1 "_qs, u"range"_qs)).elementValue, u"1.0~3.0"_qs);
        QCOMPARE(normalized(rule(u"NUMBER"_qs, u"5 ~ 9"_qs, u"range"_qs)).elementValue, u"5~9"_qs);
        QCOMPARE(validationError({rule(u"NUMBER"_qs, u"1~2~3"_qs, u"range"_qs)}), u"第 1 段：最小值必须小于最大值"_qs);
        // The full-width １ counts as a digit too.
        QCOMPARE(rowError(rule(u"TEXT"_qs, u"第１号"_qs), std::nullopt), u"固定文字不能包含数字"_qs);
        QCOMPARE(rowError(rule(u"SYMBOL"_qs, u" 5 "_qs), std::nullopt), u"请填写大于 0 的字数"_qs);
        // The typed count becomes a text of that many characters, so 1000 yields a value of size
        // 1000.
        QCOMPARE(normalized(rule(u"SYMBOL"_qs, u"1000"_qs)).elementValue.size(), 1000);
        QCOMPARE(rowError(rule(u"SYMBOL"_qs, u"1001"_qs), std::nullopt), u"字数最多 1000"_qs);
        QCOMPARE(rowError(rule(u"contains"_qs, u"x"_qs), std::nullopt), u"请选择这一段的内容"_qs);
        // The example joins 24 for the number, 号 for the text and three characters for the length
        // of 3. Comparing it exactly requires the same output on every run.
        QCOMPARE(NativeDanmuSimulation::danmuPreviewExample(
                     {rule(u"NUMBER"_qs, {}, u"random"_qs), rule(u"TEXT"_qs, u"号"_qs), rule(u"SYMBOL"_qs, {}, {}, 3)}, 1),
                 u"24号优惠喜"_qs);
    }
};

QTEST_GUILESS_MAIN(TestDanmuRules)
#include "tst_danmurules.moc"
