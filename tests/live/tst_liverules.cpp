/*
 * These tests pin down how live-stream comments are decoded, matched against print rules, kept in
 * a room's lists and turned into printable text. Small builders come first: a compact text
 * notation becomes rule groups, and one sample comment serves as the valid starting point that
 * tests then alter. Many checks are table-driven, with a `_data` slot declaring columns and rows
 * and the slot of the same name fetching one row, running one call and comparing the result. Room
 * state is always built on a temporary folder. The catalog check differs from the rest, as it
 * scans the source tree and the translation files on disk.
 */
#include "live/LiveCommentRules.h"
#include "live/LiveComment.h"
#include "live/LivePrintModeLogic.h"
#include "live/LiveRepeatPrintFilter.h"
#include "live/LiveRoomState.h"
#include "models/LiveType.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/JsonDecodeError.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <stdexcept>

namespace tst_liverules {

namespace {
// A rule group written as segments "KIND,value,mode,maxLength" joined with " | "; "-" leaves a field absent.
QList<TemplateRuleItem> group(const QString &text)
{
    // "NUMBER,1~5,range" becomes an item with element NUMBER, value "1~5" and mode "range", while
    // maxLength stays unset because there is no fourth field.
    QList<TemplateRuleItem> items;
    // Splitting an empty string yields one empty segment, which would become an item with an empty
    // element. Returning early makes empty text mean a group with no items, as the "empty group"
    // rows need.
    if (text.isEmpty())
        return items;
    // The separator includes its spaces. An ASCII comma always ends a field, so a value that lists
    // candidates uses "/" or a full-width comma instead.
    for (const QString &segment : text.split(QStringLiteral(" | "))) {
        const QStringList f = segment.split(u',');
        TemplateRuleItem item;
        const auto field = [&](int i) -> std::optional<QString> {
            // A field left off the end and a lone "-" both mean absent, but an empty field does
            // not: "NUMBER,,fixed" carries a value that is present and empty. A "-3" is not the
            // marker and passes through.
            if (i >= f.size() || f[i] == u"-")
                return std::nullopt;
            return f[i];
        };
        item.templateElement = field(0);
        item.elementValue = field(1);
        item.numberType = field(2);
        // A length that is not a whole number would become 0 here rather than stay absent, since
        // toLongLong returns 0 when it fails.
        if (const auto n = field(3))
            item.maxLength = n->toLongLong();
        items.append(item);
    }
    return items;
}

QList<QList<TemplateRuleItem>> groups(const QStringList &texts)
{
    // One text gives one group and the order is kept. An empty text in the list gives an empty
    // group, not a skipped one.
    QList<QList<TemplateRuleItem>> result;
    for (const QString &text : texts)
        result.append(group(text));
    return result;
}

LiveComment sampleComment()
{
    // The batch "b1" matters to the updateComment rows, which compare it with the page's batch.
    // The time ends in 123 ms so that a conversion which drops milliseconds shows up as a
    // difference.
    LiveComment c;
    c.id = QStringLiteral("m1");
    c.messageId = QStringLiteral("m1");
    c.platform = QStringLiteral("tiktok");
    c.user = QStringLiteral("小红");
    c.content = QStringLiteral("12");
    c.printBatchId = QStringLiteral("b1");
    c.guardCountedAt = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    return c;
}
} // namespace

// Qt Test finds the private slots by name through the meta-object and runs each `_data` slot
// before its partner. Because the class with Q_OBJECT lives in a .cpp file, the generated .moc has
// to be included after it.
class TestLiveRules : public QObject {
    Q_OBJECT
private slots:
    void commentJsonRoundTripsAndOmitsAbsentOptionals()
    {
        // Two passes are made: first with the optional fields unset, whose keys must be missing
        // from the JSON rather than null, then with them filled in.
        LiveComment c = sampleComment();
        QJsonObject json = c.toJson();
        QVERIFY(!json.contains(u"blockedKeyword"));
        QVERIFY(!json.contains(u"facebookSource"));
        // The exact key count catches a field added to or dropped from toJson, which a round trip
        // alone could miss if both directions forget it.
        QCOMPARE(json.size(), 23);
        QCOMPARE(LiveComment::fromJson(json), std::optional(c));

        c.blockedKeyword = QStringLiteral("红 + 大");
        c.printHistoryEligible = true;
        c.printHistoryAccount = QStringLiteral("u1");
        c.danmuUserName = QStringLiteral("name");
        c.facebookSource = QJsonObject{{u"videoId"_qs, u"v"_qs}, {u"commentId"_qs, u"c"_qs}, {u"authorId"_qs, u"a"_qs},
                                       {u"displayName"_qs, u"d"_qs}, {u"content"_qs, u"x"_qs},
                                       {u"createdAt"_qs, 12.5}, {u"actionId"_qs, u"act"_qs}};
        json = c.toJson();
        // The five fields set above add one key each to the 23, because the nested Facebook object
        // counts as a single key.
        QCOMPARE(json.size(), 28);
        // This pass goes through real JSON text, so it also covers what serializing does to
        // numbers and Chinese characters.
        const auto bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
        QCOMPARE(LiveComment::fromJson(QJsonDocument::fromJson(bytes).object()), std::optional(c));
        // 2023-11-14T22:13:20.123Z in seconds since 2001.
        QCOMPARE(json.value(u"guardCountedAt").toDouble(), 721692800.123);
    }

    void commentDecodingIsStrict_data()
    {
        // Each row spoils one key of an otherwise valid comment, so a refusal can only come from
        // that key.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<bool>("decodes");
        QTest::newRow("missing date") << u"guardCountedAt"_qs << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("missing id") << u"id"_qs << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("flag as text") << u"printed"_qs << QJsonValue(u"true"_qs) << false;
        QTest::newRow("level as text") << u"blackLevel"_qs << QJsonValue(u"2"_qs) << false;
        // A number of the right JSON type is still refused when it is not whole; it is not rounded
        // to 1 or 2.
        QTest::newRow("level fraction") << u"blackLevel"_qs << QJsonValue(1.5) << false;
        // An optional key may be missing, as the round trip shows, but an explicit null is not
        // taken as another way to say so.
        QTest::newRow("null keyword") << u"blockedKeyword"_qs << QJsonValue(QJsonValue::Null) << false;
        // An optional object that is present must be complete. One bad nested object makes the
        // whole comment fail rather than being dropped from it.
        QTest::newRow("facebook incomplete") << u"facebookSource"_qs << QJsonValue(QJsonObject{{u"videoId"_qs, u"v"_qs}})
                                             << false;
        // The one accepted row shows that adding a well-typed optional key is fine, so the
        // refusals above are not caused by the insertion itself.
        QTest::newRow("optional eligible") << u"printHistoryEligible"_qs << QJsonValue(false) << true;
    }
    void commentDecodingIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QJsonObject json = sampleComment().toJson();
        // Undefined cannot occur in real JSON, which leaves it free to serve as the table's sign
        // for "take this key out".
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QCOMPARE(LiveComment::fromJson(json).has_value(), decodes);
    }

    void commentsDifferingOnlyInTimeAreNotEqual()
    {
        // Equality covers the time down to one millisecond. The round-trip checks depend on this,
        // as otherwise a damaged date would compare equal.
        LiveComment a = sampleComment();
        LiveComment b = a;
        b.guardCountedAt = a.guardCountedAt.addMSecs(1);
        QVERIFY(a != b);
    }

    void sentRowGetsANewAttemptEachTime()
    {
        // Marking the same row as sent twice must give two different attempt IDs, so a second send
        // can be told from the first.
        LiveComment c = sampleComment();
        const QString first = c.printAttemptID;
        LiveCommentRowUpdates::sent(c);
        const QString second = c.printAttemptID;
        LiveCommentRowUpdates::sent(c);
        QVERIFY(first != second && second != c.printAttemptID);
        QVERIFY(c.printed && !c.isWaiting && !c.checked);
        // The ID is expected in upper case and without braces, while QUuid's default text is lower
        // case and braced.
        static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_qs);
        QVERIFY(uuid.match(c.printAttemptID).hasMatch());
    }

    void updateCommentFindsListsAndFallbacks_data()
    {
        // The last two columns count failed rows in each list after the update, which shows both
        // whether the change landed and where.
        QTest::addColumn<QString>("listed");   // "visible", "pending", "both" or "none"
        QTest::addColumn<QString>("update");   // "sent" or "failed"
        QTest::addColumn<QString>("pageBatch");
        QTest::addColumn<QString>("fallbackBatch"); // "-" for no fallback
        QTest::addColumn<int>("visibleFailed");
        QTest::addColumn<int>("pendingFailed");
        // When the same ID sits in both lists, only the visible row changes; the pending copy
        // keeps its old state.
        QTest::newRow("visible first") << u"both"_qs << u"failed"_qs << u"b1"_qs << u"-"_qs << 1 << 0;
        QTest::newRow("pending") << u"pending"_qs << u"failed"_qs << u"b1"_qs << u"-"_qs << 0 << 1;
        // A comment in neither list is put back among the visible ones when its print failed,
        // provided its batch is the page's current batch.
        QTest::newRow("failed fallback comes back") << u"none"_qs << u"failed"_qs << u"b1"_qs << u"b1"_qs << 1 << 0;
        // The same fallback with a successful print adds nothing, so a finished comment does not
        // reappear.
        QTest::newRow("sent fallback stays out") << u"none"_qs << u"sent"_qs << u"b1"_qs << u"b1"_qs << 0 << 0;
        // Both batches are empty here and therefore equal, yet the row stays out: an empty batch
        // never counts as a match.
        QTest::newRow("no batch") << u"none"_qs << u"failed"_qs << QString() << QString() << 0 << 0;
        // The fallback belongs to "b1" but the page has moved on to "b2", so a late failure must
        // not bring the old comment into the new batch.
        QTest::newRow("earlier batch") << u"none"_qs << u"failed"_qs << u"b2"_qs << u"b1"_qs << 0 << 0;
        QTest::newRow("no fallback") << u"none"_qs << u"failed"_qs << u"b1"_qs << u"-"_qs << 0 << 0;
    }
    void updateCommentFindsListsAndFallbacks()
    {
        QFETCH(QString, listed);
        QFETCH(QString, update);
        QFETCH(QString, pageBatch);
        QFETCH(QString, fallbackBatch);
        QFETCH(int, visibleFailed);
        QFETCH(int, pendingFailed);
        // Declared before the state so that it is destroyed after it, which keeps the folder in
        // place for the state's whole life.
        QTemporaryDir root;
        LiveRoomState state(root.path());
        state.sortBatchId = pageBatch;
        const LiveComment c = sampleComment();
        if (listed == u"visible" || listed == u"both")
            state.comments.append(c);
        if (listed == u"pending" || listed == u"both")
            state.pendingComments.append(c);
        std::optional<LiveComment> fallback;
        // Only "-" means no fallback. The "no batch" row has an empty string here, so it does pass
        // a fallback, one whose batch is empty.
        if (fallbackBatch != u"-") {
            fallback = c;
            fallback->printBatchId = fallbackBatch;
        }
        // The callback changes the row in place, and updateComment chooses which row it gets: the
        // visible one, the pending one or the fallback.
        state.updateComment(c.id, fallback, [&](LiveComment &row) {
            if (update == u"sent")
                LiveCommentRowUpdates::sent(row);
            else
                LiveCommentRowUpdates::failedOrUnknown(row, false);
        });
        const auto failed = [](const QList<LiveComment> &list) {
            // std::count_if returns a signed difference type, and QCOMPARE wants both sides alike,
            // hence the cast to the int of the table.
            return int(std::count_if(list.begin(), list.end(), [](const auto &x) { return x.printFailed; }));
        };
        QCOMPARE(failed(state.comments), visibleFailed);
        QCOMPARE(failed(state.pendingComments), pendingFailed);
        // The failed counts cannot tell "not added" from "added without a failure", so the sent
        // row also checks that both lists are still empty.
        if (update == u"sent")
            QCOMPARE(state.comments.size() + state.pendingComments.size(), qsizetype(0));
    }

    void trimKeepsUnsettledAndNewestSettled()
    {
        // Comments 0 to 99 are settled except number 3, whose print result is unknown. Being
        // unsettled, it must survive although it is among the oldest.
        QList<LiveComment> list;
        for (int i = 0; i < 100; ++i) {
            LiveComment c = sampleComment();
            c.id = QString::number(i);
            c.printUnknown = i == 3;
            list.append(c);
        }
        const auto trimmed = LiveRoomState::trimCommentHistory(list);
        // Of the 99 settled comments the newest 80 stay, which are 20 to 99, and number 3 makes
        // 81. The order is unchanged, so 3 comes first and 20 follows it.
        QCOMPARE(trimmed.size(), qsizetype(81));
        QCOMPARE(trimmed.first().id, u"3"_qs);
        QCOMPARE(trimmed[1].id, u"20"_qs);
        QCOMPARE(trimmed.last().id, u"99"_qs);
    }

    // Comments arriving one by one into a full list (the oldest settled go from the front) while an
    // older one still waits: a change by id after the trims reaches that comment and no other.
    void updatesFindTheirCommentAfterTrims()
    {
        QTemporaryDir root;
        LiveRoomState state(root.path());
        // Three times the limit makes the list trim again and again, so the positions of the
        // remaining comments keep shifting while they are looked up by ID.
        const int total = LiveRoomState::settledCommentsKept * 3;
        for (int i = 0; i < total; ++i) {
            LiveComment c = sampleComment();
            c.id = QString::number(i);
            // Comment 10 stays unsettled through the loop. It ends up at the front, with settled
            // comments removed from behind it as well as before it.
            c.isWaiting = i == 10;
            state.appendCommentForCurrentVisibility(c);
            if (i == 150)
                state.updateComment(u"10"_qs, std::nullopt, [](LiveComment &row) { row.content = u"later"_qs; });
        }
        // The limit counts settled comments only, so the waiting one comes on top of it.
        QCOMPARE(state.comments.size(), qsizetype(LiveRoomState::settledCommentsKept + 1));
        QCOMPARE(state.comments.first().id, u"10"_qs);
        QCOMPARE(state.comments.first().content, u"later"_qs);
        // With a limit of 80, total is 240 and the kept settled IDs are 160 to 239. The second row
        // is then 160, directly after the waiting comment 10.
        QCOMPARE(state.comments.at(1).id, QString::number(total - LiveRoomState::settledCommentsKept));
        QCOMPARE(state.comments.last().id, QString::number(total - 1));
        // Settled at last, the waiting comment is the oldest settled one and goes first.
        state.updateComment(u"10"_qs, std::nullopt, [](LiveComment &row) { row.isWaiting = false; });
        // Settling comment 10 gives one settled comment too many, and the update itself trims the
        // list without waiting for the next arrival.
        QCOMPARE(state.comments.size(), qsizetype(LiveRoomState::settledCommentsKept));
        QVERIFY(!state.currentComment(u"10"_qs));
        // This is the newest of the comments trimmed earlier, 159 with a limit of 80. A stale
        // position left in a lookup would be likely to answer for it.
        QVERIFY(!state.currentComment(QString::number(total - LiveRoomState::settledCommentsKept - 1)));
        const QString newest = QString::number(total - 1);
        state.updateComment(newest, std::nullopt, [](LiveComment &row) { row.printed = true; });
        QVERIFY(state.currentComment(newest)->printed);
        // Exactly one printed row proves that the change did not also reach a neighbour through a
        // shifted position.
        QCOMPARE(std::count_if(state.comments.cbegin(), state.comments.cend(), [](const auto &c) { return c.printed; }), 1);
        // The row next to the changed one must still be found under its own ID after the front of
        // the list has moved.
        QCOMPARE(state.listedComment(QString::number(total - 2))->id, QString::number(total - 2));
    }

    void ruleGroups_data()
    {
        // Format items consume the text from left to right, and a group matches only if nothing is
        // left over. CONTAINS items work differently: they look anywhere in the text, in any
        // order.
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("random whole") << u"NUMBER,-,-"_qs << u"3"_qs << true;
        // NUMBER takes the 3, and the remaining character makes the match fail. The next row adds
        // a SYMBOL item to take it.
        QTest::newRow("random rest left") << u"NUMBER,-,-"_qs << u"3件"_qs << false;
        QTest::newRow("random symbol") << u"NUMBER,-,- | SYMBOL,-,-"_qs << u"3件"_qs << true;
        // A SYMBOL without a length still needs at least one character, and the number has already
        // used up the text.
        QTest::newRow("symbol finds nothing") << u"NUMBER,-,- | SYMBOL,-,-"_qs << u"3"_qs << false;
        QTest::newRow("text ignores case") << u"TEXT,A | NUMBER"_qs << u"a12"_qs << true;
        QTest::newRow("text upper") << u"TEXT,A | NUMBER"_qs << u"A12"_qs << true;
        // Format kinds are case-sensitive. The unknown "text" item is passed over, so NUMBER meets
        // the "A" and fails.
        QTest::newRow("lower-case kind skipped") << u"text,A | NUMBER"_qs << u"A12"_qs << false;
        QTest::newRow("lower-case kind only") << u"number,1"_qs << u"12"_qs << false;
        // The whole number has to be one of the candidates: 100 matches as itself, while 1000
        // fails although it begins with all three of them.
        QTest::newRow("multiple 100") << u"NUMBER,1/10/100,multiple"_qs << u"100"_qs << true;
        QTest::newRow("multiple 10") << u"NUMBER,1/10/100,multiple"_qs << u"10"_qs << true;
        QTest::newRow("multiple 1") << u"NUMBER,1/10/100,multiple"_qs << u"1"_qs << true;
        QTest::newRow("multiple 1000") << u"NUMBER,1/10/100,multiple"_qs << u"1000"_qs << false;
        // Taking the candidate 1 first would leave "0件", which TEXT cannot match. Trying 10 before
        // 1 leaves exactly "件". The full-width comma separates candidates just as "/" does.
        QTest::newRow("multiple longest first") << u"NUMBER,1，10,multiple | TEXT,件"_qs << u"10件"_qs << true;
        // The upper bound belongs to the range, and fractions between the bounds count too.
        QTest::newRow("range top") << u"NUMBER,1~5,range"_qs << u"5"_qs << true;
        QTest::newRow("range fraction") << u"NUMBER,1~5,range"_qs << u"1.5"_qs << true;
        QTest::newRow("range above") << u"NUMBER,1~5,range"_qs << u"6"_qs << false;
        // Reversed bounds are not swapped, so such a range matches no number.
        QTest::newRow("range reversed") << u"NUMBER,5~1,range"_qs << u"3"_qs << false;
        // A full-width hyphen does not separate bounds, whereas the em dash and the full-width
        // tilde in the next rows do, with or without spaces around them.
        QTest::newRow("range full-width hyphen") << u"NUMBER,1－5,range"_qs << u"3"_qs << false;
        QTest::newRow("range em dash") << u"NUMBER,1 — 5,range"_qs << u"3"_qs << true;
        QTest::newRow("range full-width tilde") << u"NUMBER,1～5,range"_qs << u"3"_qs << true;
        QTest::newRow("fixed 3") << u"NUMBER,3,fixed"_qs << u"3"_qs << true;
        // Fixed values are compared as numbers, not as text, so 03 and 3.0 both equal 3.
        QTest::newRow("fixed 03") << u"NUMBER,3,fixed"_qs << u"03"_qs << true;
        QTest::newRow("fixed 3.0") << u"NUMBER,3,fixed"_qs << u"3.0"_qs << true;
        QTest::newRow("fixed other") << u"NUMBER,3,fixed"_qs << u"4"_qs << false;
        // An empty fixed value matches nothing; it does not turn into "any number".
        QTest::newRow("fixed empty") << u"NUMBER,,fixed"_qs << u"3"_qs << false;
        // Modes are case-sensitive, and an unknown one falls back to any number. The value 9 is
        // then ignored, which is why 3 matches.
        QTest::newRow("unknown mode is random") << u"NUMBER,9,Fixed"_qs << u"3"_qs << true;
        QTest::newRow("symbol two") << u"SYMBOL,-,-,2 | NUMBER"_qs << u"AB3"_qs << true;
        // Two symbols are wanted but the second character is a digit, and digits are never
        // symbols, so the item fails instead of stopping after the "A".
        QTest::newRow("symbol digit") << u"SYMBOL,-,-,2 | NUMBER"_qs << u"A13"_qs << false;
        QTest::newRow("symbol short") << u"SYMBOL,-,-,2 | NUMBER"_qs << u"A"_qs << false;
        // Symbols are counted as a reader sees them. The thumb with a skin tone is two code points
        // and the family is five with its joiners, yet they are two symbols, leaving 5 for NUMBER.
        QTest::newRow("symbol clusters") << u"SYMBOL,-,-,2 | NUMBER"_qs << u"👍🏽👨‍👩‍👧5"_qs << true;
        // A full-width digit counts as a digit here, so it cannot fill the symbol's place.
        QTest::newRow("symbol full-width digit") << u"SYMBOL,-,-,1 | NUMBER"_qs << u"３5"_qs << false;
        QTest::newRow("symbol negative") << u"SYMBOL,-,-,-3"_qs << u"abc"_qs << false;
        // The minus sign is read as part of the number. If it were not, it would be left over and
        // the match would fail.
        QTest::newRow("minus consumed") << u"NUMBER"_qs << u"-2"_qs << true;
        QTest::newRow("arabic-indic digits") << u"NUMBER"_qs << u"٣٤"_qs << true;
        QTest::newRow("untrimmed") << u"NUMBER"_qs << u" 3"_qs << false;
        // A group with no items consumes nothing, so by the left-over rule it matches empty text
        // and, in the next row, fails on "3".
        QTest::newRow("empty group empty text") << QString() << QString() << true;
        QTest::newRow("empty group") << QString() << u"3"_qs << false;
        // The letter e with a combining accent and the single character é are the same text under
        // Unicode, and these rows try each form on each side. Case is ignored as well, but a plain
        // e does not match é.
        QTest::newRow("canonical text") << u"TEXT,e\u0301 | NUMBER"_qs << u"\u00e92"_qs << true;
        QTest::newRow("canonical rest") << u"TEXT,\u00e9 | NUMBER"_qs << u"e\u03012"_qs << true;
        QTest::newRow("decomposed upper rest") << u"TEXT,\u00e9 | NUMBER"_qs << u"E\u03012"_qs << true;
        QTest::newRow("accent is not ignored") << u"TEXT,e | NUMBER"_qs << u"\u00e92"_qs << false;
        QTest::newRow("chinese text") << u"TEXT,款 | NUMBER"_qs << u"款12"_qs << true;
        QTest::newRow("other chinese text") << u"TEXT,款 | NUMBER"_qs << u"件12"_qs << false;
        // The comment has the two words in the opposite order to the rule, which still matches.
        // Every word is needed, so the next row fails with only one.
        QTest::newRow("contains both") << u"CONTAINS,红 | CONTAINS,大"_qs << u"大红色"_qs << true;
        QTest::newRow("contains one") << u"CONTAINS,红 | CONTAINS,大"_qs << u"红色"_qs << false;
        // The word is present, but a BLOCK group only forbids; it never makes a comment match as a
        // format.
        QTest::newRow("block never formats") << u"BLOCK,红"_qs << u"红"_qs << false;
        // Keyword kinds may be written in either case, unlike the format kinds above.
        QTest::newRow("keyword kind any case") << u"contains,红"_qs << u"红"_qs << true;
        // Formats read the comment as the list shows it; an emoji keeps what joins and selects it.
        QTest::newRow("selector after the number") << u"NUMBER | TEXT,号"_qs << u"12\uFE0F号"_qs << true;
        // Each keycap is a digit followed by two marks. Reading both as plain digits gives 12, so
        // NUMBER takes them together.
        QTest::newRow("keycaps before text") << u"NUMBER | TEXT,号"_qs << u"1\uFE0F\u20E32\uFE0F\u20E3号"_qs << true;
        QTest::newRow("zero width space in range") << u"NUMBER,10~20,range | TEXT,号"_qs << u"1\u200B2号"_qs << true;
        // The soft hyphen shows nothing, so the number is 12 and out of range. Stopping at the
        // hyphen would have read 1, within the range, and left the rest to SYMBOL.
        QTest::newRow("soft hyphen out of range") << u"NUMBER,1~5,range | SYMBOL"_qs << u"1\u00AD2号"_qs << false;
        // The zero width space must not use up one of the two symbol places, or the second
        // character would be left for NUMBER.
        QTest::newRow("zero width space in symbol") << u"SYMBOL,-,-,2 | NUMBER"_qs << u"红\u200B色3"_qs << true;
        QTest::newRow("text with a selector") << u"NUMBER | TEXT,\u2764\uFE0F"_qs << u"3\u2764\uFE0F"_qs << true;
        // The heart and its selector are two code points but one visible symbol, so a length of 1
        // takes both.
        QTest::newRow("selected emoji is one symbol") << u"NUMBER | SYMBOL,-,-,1"_qs << u"3\u2764\uFE0F"_qs << true;
        QTest::newRow("multiple keycap") << u"NUMBER,1/10,multiple | TEXT,件"_qs << u"1\uFE0F\u20E30\uFE0F\u20E3件"_qs
                                         << true;
        // Keywords read both sides as shown: what shows nothing neither hides a word nor makes one.
        QTest::newRow("contains across a zero width space") << u"CONTAINS,红色"_qs << u"红\u200B色"_qs << true;
        // Here the invisible character is in the saved keyword. Cleaning only the comment would
        // make this keyword impossible to match.
        QTest::newRow("contains typed with a zero width space") << u"CONTAINS,红\u200B色"_qs << u"要红色"_qs << true;
        QTest::newRow("contains across an annotation mark") << u"CONTAINS,红色"_qs << u"红\uFFF9色"_qs << true;
        QTest::newRow("format after an annotation anchor") << u"NUMBER | TEXT,号"_qs << u"\uFFF912号"_qs << true;
    }
    void ruleGroups()
    {
        QFETCH(QString, group);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // The fetched column is a local variable named `group` and hides the function, so the call
        // needs the namespace in front.
        QCOMPARE(LiveCommentRules::matchRuleGroup(tst_liverules::group(group), text), matches);
    }

    void multipleCandidatesSplit()
    {
        // "/", the full-width comma and "、" all separate, and the space before the 4 is trimmed.
        // In the second call each piece is blank and is dropped, leaving an empty list rather than
        // empty candidates.
        QCOMPARE(LiveCommentRules::splitMultipleCandidates(u"1/2，3、 4"_qs), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}));
        QCOMPARE(LiveCommentRules::splitMultipleCandidates(u" , /"_qs), QStringList());
    }

    void printableAmounts_data()
    {
        // Three sources can give an amount: a mapping, a matching group, or the comment itself
        // when it is a plain number and no groups are set.
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("mapping"); // "text=value" or empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("amount"); // "<none>" for no result
        const QString none = u"<none>"_qs;
        QTest::newRow("plain trimmed") << QStringList() << QString() << u" 12 "_qs << u"12"_qs;
        // A plain amount may end in a point and is returned as written, not tidied to "3". Bids
        // are stricter and refuse this form.
        QTest::newRow("plain point") << QStringList() << QString() << u"3."_qs << u"3."_qs;
        QTest::newRow("plain fraction") << QStringList() << QString() << u".5"_qs << u".5"_qs;
        QTest::newRow("plain plus") << QStringList() << QString() << u"+3"_qs << none;
        QTest::newRow("plain exponent") << QStringList() << QString() << u"1e3"_qs << none;
        QTest::newRow("plain leading space") << QStringList() << QString() << u" 3"_qs << u"3"_qs;
        // Only the plain path trims. With a group set, the leading space reaches NUMBER, which
        // refuses it, and the plain path is not tried afterwards.
        QTest::newRow("group untrimmed") << QStringList{u"NUMBER"_qs} << QString() << u" 3"_qs << none;
        QTest::newRow("group text as received") << QStringList{u"NUMBER | SYMBOL"_qs} << QString() << u"3件"_qs << u"3件"_qs;
        QTest::newRow("no fallback with groups") << QStringList{u"TEXT,A | NUMBER"_qs} << QString() << u"3"_qs << none;
        // Groups are alternatives: the first needs an "A" and fails, and the second takes the 3.
        QTest::newRow("second group") << QStringList{u"TEXT,A | NUMBER"_qs, u"NUMBER"_qs} << QString() << u"3"_qs << u"3"_qs;
        // The result is the mapping's key, a hyphen and its value. The comment is trimmed before
        // the lookup.
        QTest::newRow("mapping") << QStringList() << u"A=12"_qs << u" A "_qs << u"A-12"_qs;
        // Mapping keys are case-sensitive, while TEXT items in a group ignore case.
        QTest::newRow("mapping case") << QStringList() << u"A=12"_qs << u"a"_qs << none;
        QTest::newRow("mapping before groups") << QStringList{u"NUMBER"_qs} << u"A=12"_qs << u"A"_qs << u"A-12"_qs;
        // A plain amount is the number the list shows; a comment a format takes prints as written.
        QTest::newRow("plain amount as shown") << QStringList() << QString() << u" 1\u200B2\uFE0F "_qs << u"12"_qs;
        QTest::newRow("keycap amount") << QStringList() << QString() << u"5\uFE0F\u20E3"_qs << u"5"_qs;
        // The invisible character is skipped for matching only; the printed text still contains
        // it. Keycaps are the exception, as the next row turns them into digits.
        QTest::newRow("format keeps the text") << QStringList{u"NUMBER | TEXT,号"_qs} << QString() << u"1\u200B2号"_qs
                                               << u"1\u200B2号"_qs;
        QTest::newRow("format prints keycaps as the list shows them")
            << QStringList{u"NUMBER | TEXT,号"_qs} << QString() << u"1\uFE0F\u20E32\uFE0F\u20E3号"_qs << u"12号"_qs;
        QTest::newRow("format prints a bare keycap as its digit") << QStringList{u"NUMBER | TEXT,号"_qs} << QString()
                                                                  << u"12\u20E3号"_qs << u"12号"_qs;
        QTest::newRow("mapping of a comment with a zero width space") << QStringList() << u"红=12"_qs << u"红\u200B"_qs
                                                                      << u"红-12"_qs;
        // The comparison ignores the zero width space, but the result uses the key as it was
        // saved, so the space appears in the output.
        QTest::newRow("mapping typed with a zero width space") << QStringList() << u"红\u200B=12"_qs << u" 红 "_qs
                                                               << u"红\u200B-12"_qs;
        QTest::newRow("mapping across an annotation mark") << QStringList{u"NUMBER"_qs} << u"红色=3"_qs << u"红\uFFFB色"_qs
                                                           << u"红色-3"_qs;
        QTest::newRow("plain amount after an annotation anchor") << QStringList() << QString() << u"\uFFF912"_qs << u"12"_qs;
    }
    void printableAmounts()
    {
        QFETCH(QStringList, groups);
        QFETCH(QString, mapping);
        QFETCH(QString, text);
        QFETCH(QString, amount);
        QList<CommentMappingRule> mappings;
        // Only the first "=" divides key from value, since the second section runs to the end of
        // the text.
        if (!mapping.isEmpty())
            mappings.append({mapping.section(u'=', 0, 0), mapping.section(u'=', 1)});
        const LiveCommentRules rules(tst_liverules::groups(groups), mappings);
        // The marker keeps "no result" apart from an empty amount, which would otherwise look the
        // same in the table.
        QCOMPARE(rules.printableAmount(text).value_or(u"<none>"_qs), amount);
    }

    void blockedKeywordsAndBids_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<bool>("bidMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("blocked"); // empty: none
        QTest::addColumn<bool>("printable");
        // All words of a BLOCK group must occur. They are reported in the group's order joined by
        // " + ", not in the order the comment has them.
        QTest::newRow("block both words") << QStringList{u"BLOCK,红 | BLOCK,大"_qs} << false << u"大红12"_qs << u"红 + 大"_qs << false;
        // One word of two does not block. The comment still does not print, because the group
        // offers no format that would take it.
        QTest::newRow("block one word only") << QStringList{u"BLOCK,红 | BLOCK,大"_qs} << false << u"红"_qs << QString() << false;
        // BLOCK mixed with another kind makes the group invalid, and then everything is blocked,
        // even a comment with neither word. The message takes the keyword's place, so a broken
        // rule stops printing instead of being ignored.
        QTest::newRow("invalid block group") << QStringList{u"BLOCK,红 | CONTAINS,大"_qs} << false << u"12"_qs << u"规则配置无效"_qs << false;
        // In bid mode the comment itself has to be a number after trimming, with a minus or a
        // leading point allowed and a plus or a trailing point refused.
        QTest::newRow("bid number") << QStringList() << true << u" 12 "_qs << QString() << true;
        QTest::newRow("bid negative") << QStringList() << true << u"-3"_qs << QString() << true;
        QTest::newRow("bid fraction") << QStringList() << true << u".5"_qs << QString() << true;
        QTest::newRow("bid decimal") << QStringList() << true << u"1.5"_qs << QString() << true;
        QTest::newRow("bid trailing point") << QStringList() << true << u"3."_qs << QString() << false;
        QTest::newRow("bid plus") << QStringList() << true << u"+3"_qs << QString() << false;
        QTest::newRow("bid text") << QStringList() << true << u"3件"_qs << QString() << false;
        // Formats play no part in bid mode: the group wants an "A", yet 7 prints. Blocked words do
        // still apply, as the next row shows.
        QTest::newRow("bid ignores groups") << QStringList{u"TEXT,A | NUMBER"_qs} << true << u"7"_qs << QString() << true;
        QTest::newRow("bid blocked") << QStringList{u"BLOCK,7"_qs} << true << u"7"_qs << u"7"_qs << false;
        // Full-width digits are not accepted as a bid, although they look like a number.
        QTest::newRow("bid full-width digits") << QStringList() << true << u"１２"_qs << QString() << false;
        QTest::newRow("bid with a zero width space") << QStringList() << true << u"1\u200B2"_qs << QString() << true;
        QTest::newRow("bid keycap") << QStringList() << true << u"7\uFE0F\u20E3"_qs << QString() << true;
        // A blocked word is blocked whatever a comment or the saved word carries that shows nothing.
        QTest::newRow("block a comment with a zero width space") << QStringList{u"BLOCK,退款"_qs} << false
                                                                 << u"12号退\u200B款"_qs << u"退款"_qs << false;
        // The keyword is reported in its visible form, without the zero width space it was saved
        // with. Mapping keys, by contrast, are returned as saved.
        QTest::newRow("block a word saved with a zero width space") << QStringList{u"BLOCK,退\u200B款"_qs} << false
                                                                    << u"我要退款"_qs << u"退款"_qs << false;
        QTest::newRow("block a comment with an annotation mark") << QStringList{u"BLOCK,退款"_qs} << false
                                                                 << u"退\uFFFA款12"_qs << u"退款"_qs << false;
        // Saved before words were read as shown: it blocks nothing, and never every comment.
        QTest::newRow("a saved word of nothing but a zero width space") << QStringList{u"BLOCK,\u200B"_qs} << false
                                                                        << u"12"_qs << QString() << false;
    }
    void blockedKeywordsAndBids()
    {
        QFETCH(QStringList, groups);
        QFETCH(bool, bidMode);
        QFETCH(QString, text);
        QFETCH(QString, blocked);
        QFETCH(bool, printable);
        const LiveCommentRules rules(tst_liverules::groups(groups), {});
        // Blocking is checked for each row, bid mode or not, and the printable result below must
        // agree with it: no row is both blocked and printable.
        QCOMPARE(rules.blockedKeyword(text).value_or(QString()), blocked);
        LiveComment c = sampleComment();
        c.content = text;
        QCOMPARE(rules.isPrintableAutoCandidate(c, bidMode), printable);
    }

    void manualContent_data()
    {
        // The showResult column affects formula mode, where it decides whether "=" and the
        // computed value follow the text.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result"); // "<none>" for nothing
        const QString none = u"<none>"_qs;
        QTest::newRow("original") << u"original"_qs << false << u"A 12"_qs << u"A 12"_qs;
        // Only the first number is taken, and the 3 later in the text is ignored.
        QTest::newRow("single first") << u"single"_qs << false << u"A12 and 3"_qs << u"12"_qs;
        QTest::newRow("single fraction") << u"single"_qs << false << u"1.5kg"_qs << u"1.5"_qs;
        QTest::newRow("single point first") << u"single"_qs << false << u".5"_qs << u".5"_qs;
        QTest::newRow("single trailing point") << u"single"_qs << false << u"12."_qs << u"12."_qs;
        QTest::newRow("single none") << u"single"_qs << false << u"abc"_qs << none;
        // The multiplication gives 6 and the addition 7. The formula is kept as typed in front of
        // the result, including an upper-case X in the next row.
        QTest::newRow("formula result") << u"formula"_qs << true << u"3x2+1"_qs << u"3x2+1=7"_qs;
        QTest::newRow("formula upper x") << u"formula"_qs << true << u"1.5X3"_qs << u"1.5X3=4.5"_qs;
        // In binary floating point this sum is 0.30000000000000004, so the result has to be
        // rounded before it is shown.
        QTest::newRow("formula tenths") << u"formula"_qs << true << u"0.1+0.2"_qs << u"0.1+0.2=0.3"_qs;
        QTest::newRow("formula whole") << u"formula"_qs << true << u"2.5*2"_qs << u"2.5*2=5"_qs;
        // Spaces inside a formula are not skipped, so nothing is returned instead of a part of it.
        QTest::newRow("formula spaces") << u"formula"_qs << true << u"3 x 2"_qs << none;
        // A lone number has no operator and is not a formula; this mode does not fall back to
        // taking the number.
        QTest::newRow("formula single number") << u"formula"_qs << true << u"3"_qs << none;
        QTest::newRow("formula no result") << u"formula"_qs << false << u"3x2"_qs << u"3x2"_qs;
        // Rounding drops a remainder in the seventh decimal place, and the whole result is then
        // shown without a decimal point.
        QTest::newRow("formula tiny remainder") << u"formula"_qs << true << u"1.0000001*1"_qs << u"1.0000001*1=1"_qs;
    }
    void manualContent()
    {
        QFETCH(QString, mode);
        QFETCH(bool, showResult);
        QFETCH(QString, text);
        QFETCH(QString, result);
        // The mode passes through the same normalizing as a stored setting, so a misspelt mode in
        // a row would silently test `single`.
        const auto resolved = LivePrintModeLogic::resolveManualContent(
            text, LiveManualPrintContentModes::normalized(mode), showResult);
        QCOMPARE(resolved.value_or(u"<none>"_qs), result);
    }

    void storedModesNormalize()
    {
        using M = LiveManualPrintContentMode;
        // Spaces around a stored mode are ignored but case is not: "Formula" is unknown and falls
        // back to single, as does an absent value. "multiply" is accepted as another name for
        // formula.
        QCOMPARE(LiveManualPrintContentModes::normalized(u" formula "_qs), M::formula);
        QCOMPARE(LiveManualPrintContentModes::normalized(u"Formula"_qs), M::single);
        QCOMPARE(LiveManualPrintContentModes::normalized(u"multiply"_qs), M::formula);
        QCOMPARE(LiveManualPrintContentModes::normalized(u"extract"_qs), M::single);
        QCOMPARE(LiveManualPrintContentModes::normalized(u"original"_qs), M::original);
        QCOMPARE(LiveManualPrintContentModes::normalized(std::nullopt), M::single);
    }

    void nineGridKeys_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("key");
        // A control character between the parts keeps the parts 1 and 2 distinct from the single
        // part 12.
        const QString us(QChar(0x1F));
        QTest::newRow("blank") << u"  "_qs << QString();
        QTest::newRow("one part") << u"12"_qs << u"12"_qs;
        // A run of digits is one part and other characters are parts of their own. Numbers sort
        // before letters, so A12 and 12A share a key.
        QTest::newRow("number first") << u"A12"_qs << (u"12"_qs + us + u"A"_qs);
        QTest::newRow("already ordered") << u"12A"_qs << (u"12"_qs + us + u"A"_qs);
        // Numbers sort by value, so 9 comes before 10, where comparing them as text would put 10
        // first. The space is a part too and sorts ahead of both.
        QTest::newRow("numeric order") << u"10 9"_qs << (u" "_qs + us + u"9"_qs + us + u"10"_qs);
        QTest::newRow("case kept, order stable") << u"bA"_qs << (u"A"_qs + us + u"b"_qs);
        // The two letters tie when case is ignored, so they keep their typed order. Sorting by
        // code point would have put "A" first.
        QTest::newRow("equal ignoring case stays") << u"aA"_qs << (u"a"_qs + us + u"A"_qs);
        // With case and accents ignored, é and E tie and stay as typed, while a moves ahead of
        // both.
        QTest::newRow("accent ignored") << u"éEa"_qs << (u"a"_qs + us + u"é"_qs + us + u"E"_qs);
        // Parts as the merchant reads them: what draws nothing is no part, a keycap is its digit.
        QTest::newRow("zero width space in a number") << u"1\u200B2"_qs << u"12"_qs;
        // The soft hyphen still ends nothing and adds no part of its own, so the key is the same
        // as for A12.
        QTest::newRow("soft hyphen between parts") << u"A\u00AD12"_qs << (u"12"_qs + us + u"A"_qs);
        QTest::newRow("keycap and letter") << u"A3\uFE0F\u20E3"_qs << (u"3"_qs + us + u"A"_qs);
    }
    void nineGridKeys()
    {
        QFETCH(QString, a);
        QFETCH(QString, key);
        QCOMPARE(LivePrintModeLogic::normalizeNineGridKey(a), key);
    }

    void nineGridKeysIgnoreOrder()
    {
        QCOMPARE(LivePrintModeLogic::normalizeNineGridKey(u"A3"_qs), LivePrintModeLogic::normalizeNineGridKey(u"3A"_qs));
        // Swapping two numbers around a space gives the same three parts and therefore the same
        // key.
        QCOMPARE(LivePrintModeLogic::normalizeNineGridKey(u"1 2"_qs), LivePrintModeLogic::normalizeNineGridKey(u"2 1"_qs));
    }

    void repeatFilter_data()
    {
        // One print by "u1" with amount "3" is recorded at a fixed time, and each row asks about a
        // second one afterMs later.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("sameOnly");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("inside window") << u"u1"_qs << u"3"_qs << false << 9900 << true;
        // The window is half open: 9.9 seconds later is still a repeat, and exactly 10 seconds
        // later is not.
        QTest::newRow("window end") << u"u1"_qs << u"3"_qs << false << 10000 << false;
        // Without sameOnly any amount from the same user counts as a repeat. The next row sets it,
        // and the different amount is let through.
        QTest::newRow("other amount any") << u"u1"_qs << u"4"_qs << false << 1000 << true;
        QTest::newRow("other amount same only") << u"u1"_qs << u"4"_qs << true << 1000 << false;
        QTest::newRow("trimmed amount") << u"u1"_qs << u" 3 "_qs << true << 1000 << true;
        QTest::newRow("other user") << u"u2"_qs << u"3"_qs << false << 1000 << false;
        // An empty user is never a repeat, even though a print without a user was recorded.
        // Otherwise all comments lacking a user would block one another.
        QTest::newRow("empty user") << QString() << u"3"_qs << false << 1000 << false;
    }
    void repeatFilter()
    {
        QFETCH(QString, user);
        QFETCH(QString, amount);
        QFETCH(bool, sameOnly);
        QFETCH(int, afterMs);
        QFETCH(bool, repeat);
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
        LiveRepeatPrintFilter filter;
        filter.record(u"u1"_qs, u"3"_qs, t);
        filter.record(QString(), u"3"_qs, t);
        // The record with the empty user must not have been stored, so one user remains.
        QCOMPARE(filter.userCount(), qsizetype(1));
        // The window is passed in seconds, while the table's delay is in milliseconds.
        QCOMPARE(filter.shouldFilter(user, amount, sameOnly, 10, t.addMSecs(afterMs)), repeat);
        // Asking after the window has ended also removes the expired user, which keeps the filter
        // from growing. This has to be checked after shouldFilter, since that call does the
        // removal.
        if (afterMs >= 10000)
            QCOMPARE(filter.userCount(), qsizetype(0));
    }

    // Every Chinese text the engine shows or records has a translation in every shipped catalog.
    void catalogsCoverTheEngineTexts()
    {
        // The test reads real source and catalog files and fails outright when this variable is
        // not set, rather than skipping.
        const QString root = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        // Matches one quoted C++ string on a single line, with escaped characters allowed inside.
        // Group 1 is the text between the quotes, with its escapes still as written.
        static const QRegularExpression literal(u"\"((?:[^\"\\\\\n]|\\\\.)*)\""_qs);
        static const QRegularExpression ideograph(u"[\\x{4e00}-\\x{9fff}]"_qs);
        // The buyer's default name is printed on labels; the detail join is a template of two texts.
        const QStringList notShown{u"用户"_qs, u"%1 原因：%2"_qs};
        // The submission's messages that may carry the error's own text after them.
        const QStringList withDetail{u"打印结果未知，请先核对出纸；不会自动重打。"_qs,
                                     u"标签已生成但未发送；原标签已保留，请启动打印队列后点击原弹幕重试。"_qs,
                                     u"标签已生成但未发送；原标签已保留，请重新连接打印机后点击原弹幕重试。"_qs,
                                     u"标签已生成但未发送；原标签已保留，可点击原弹幕重试。"_qs,
                                     u"标签已生成但未发送；原标签已保留。"_qs,
                                     u"本次打印在发送前失败，未提交到打印机。"_qs,
                                     u"打印流程发生未分类异常，未取得完整结果；请核对出纸并导出诊断记录。"_qs};
        QStringList texts;
        // The iterator does not enter subfolders, so texts in deeper folders are not checked.
        QDirIterator files(root + u"/src/live"_qs, {u"*.cpp"_qs}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                QString text = matches.next().captured(1);
                // Any literal without a Chinese character is taken to be a key, a format or the
                // like and needs no translation.
                if (!ideograph.match(text).hasMatch() || notShown.contains(text))
                    continue;
                // The source numbers its placeholders from %1 and the catalogs from {0}, so the
                // text has to be converted before it can serve as a catalog key.
                text.replace(u"%1"_qs, u"{0}"_qs).replace(u"%2"_qs, u"{1}"_qs);
                texts.append(text);
                // Such a message can appear alone or followed by a reason, and the catalog needs
                // an entry for both forms.
                if (withDetail.contains(text))
                    texts.append(text + u" 原因：{0}"_qs);
            }
        }
        // A wrong folder or a broken pattern would find no texts and let everything below pass, so
        // a minimum number is required.
        QVERIFY(texts.size() > 60);
        QStringList missing;
        // The name filter accepts a two- or three-letter language with an optional suffix, such as
        // "en.json" or "zh-Hans.json", and leaves other JSON files in the folder out.
        const QStringList catalogs = QDir(root + u"/resources/localization"_qs)
                                         .entryList({u"*.json"_qs}, QDir::Files)
                                         .filter(QRegularExpression(u"^[a-z]{2,3}(-[A-Za-z]+)?\\.json$"_qs));
        // The count is fixed so that a lost catalog is noticed. Adding a language means changing
        // this number as well.
        QCOMPARE(catalogs.size(), qsizetype(12));
        for (const QString &name : catalogs) {
            QFile file(root + u"/resources/localization/"_qs + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
            for (const QString &text : std::as_const(texts)) {
                // A missing key, an empty translation and a value that is not a string all give an
                // empty string here. A catalog that fails to parse becomes an empty object, so all
                // its texts are reported.
                if (catalog.value(text).toString().isEmpty())
                    missing.append(name + u": "_qs + text);
            }
        }
        // Gaps from all catalogs are gathered first, so a single failing run lists each of them.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    void lightPriorityFollowsLiveType_data()
    {
        QTest::addColumn<QString>("roomType"); // "-" no room, "none" a room without type
        QTest::addColumn<QString>("activeType");
        QTest::addColumn<bool>("supported");
        QTest::newRow("tiktok room") << u"0"_qs << u"3"_qs << true;
        QTest::newRow("shopee room") << u"6"_qs << QString() << true;
        QTest::newRow("facebook room") << u"7"_qs << QString() << true;
        // Active type 0 would be supported, but the room's type 3 wins, so the answer is no. The
        // first row shows the same priority the other way round.
        QTest::newRow("other room") << u"3"_qs << u"0"_qs << false;
        QTest::newRow("room without type") << u"none"_qs << u"7"_qs << true;
        QTest::newRow("no room") << u"-"_qs << u"1"_qs << false;
    }
    void lightPriorityFollowsLiveType()
    {
        QFETCH(QString, roomType);
        QFETCH(QString, activeType);
        QFETCH(bool, supported);
        QTemporaryDir root;
        LiveRoomState state(root.path());
        if (roomType != u"-") {
            // An empty room item makes "a room is selected" true while its type stays unset, which
            // is a different case from having no room.
            state.selectedRoom = RoomListItem{};
            if (roomType != u"none")
                state.selectedRoom->liveType = roomType;
        }
        state.activeLiveType = activeType;
        QCOMPARE(state.lightPrioritySupported(), supported);
    }

    // The platform codes, their labels and their fan-badge rule, from one place.
    void liveTypes_data()
    {
        // The label also answers for codes that are not known, so it cannot be used to test
        // whether a code is valid.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("fanBadges");
        QTest::newRow("tiktok") << u"0"_qs << u"TikTok"_qs << true << true;
        QTest::newRow("shopee") << u"6"_qs << u"Shopee"_qs << true << true;
        QTest::newRow("facebook") << u"7"_qs << u"Facebook"_qs << true << true;
        // An empty code is labelled "-", while a code that is filled in but unknown gets the label
        // for "other".
        QTest::newRow("none") << QString() << u"-"_qs << false << false;
        QTest::newRow("unknown") << u"3"_qs << u"其他"_qs << false << false;
        // Codes are compared exactly, so a trailing space makes a known code unknown.
        QTest::newRow("not trimmed") << u"6 "_qs << u"其他"_qs << false << false;
    }
    void liveTypes()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QFETCH(bool, known);
        QFETCH(bool, fanBadges);
        QCOMPARE(LiveType::labelFor(code), label);
        QCOMPARE(LiveType::fromCode(code).has_value(), known);
        // The way back from type to code is tested only for known codes, since an empty optional
        // must not be dereferenced.
        if (known)
            QCOMPARE(LiveType::code(*LiveType::fromCode(code)), code);
        QCOMPARE(LiveType::hasFanBadges(code), fanBadges);
    }

    // Every failure reads as one text, whatever threw it.
    void failureTexts_data()
    {
        // Kinds 0 to 3 select what is thrown, and kind 4 leaves the exception pointer null.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("application error") << 0 << u"直播间不存在"_qs;
        // The expected text comes from the error's own describe(), so rewording that message does
        // not break this row.
        QTest::newRow("strict read") << 1 << JsonDecodeError(JsonDecodeError::Kind::keyNotFound, u"id"_qs).describe();
        QTest::newRow("other exception") << 2 << u"bad thing"_qs;
        // An int carries no message and is not a std::exception, so the caller's fallback text is
        // used.
        QTest::newRow("anything else") << 3 << u"未知"_qs;
        QTest::newRow("no failure") << 4 << u"未知"_qs;
    }
    void failureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        std::exception_ptr failure;
        if (kind == 0)
            failure = std::make_exception_ptr(AppError(u"直播间不存在"_qs));
        else if (kind == 1)
            failure = std::make_exception_ptr(JsonDecodeError(JsonDecodeError::Kind::keyNotFound, u"id"_qs));
        else if (kind == 2)
            failure = std::make_exception_ptr(std::runtime_error("bad thing"));
        else if (kind == 3)
            failure = std::make_exception_ptr(42);
        QCOMPARE(AppText::describe(failure, u"未知"_qs), expected);
        // Without a fallback, kinds 3 and 4 give an empty text. The first three kinds have a text
        // of their own and do not depend on the fallback.
        QCOMPARE(AppText::describe(failure).isEmpty(), kind >= 3);
    }

    // Templates are filled in one pass: an argument's own braces stay as written.
    void templateFilling_data()
    {
        // Placeholders count from zero and refer to arguments by index, so they may be reordered
        // or repeated.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << u"非灯牌延迟 {0} 秒打印"_qs << QStringList{u"3"_qs} << u"非灯牌延迟 3 秒打印"_qs;
        QTest::newRow("two, reordered") << u"{1}/{0}"_qs << QStringList{u"a"_qs, u"b"_qs} << u"b/a"_qs;
        QTest::newRow("repeated") << u"{0}{0}"_qs << QStringList{u"x"_qs} << u"xx"_qs;
        // Filling {0} first and then searching the result for {1} would give "b b". The inserted
        // text must not be scanned again.
        QTest::newRow("argument with a placeholder") << u"{0} {1}"_qs << QStringList{u"{1}"_qs, u"b"_qs}
                                                     << u"{1} b"_qs;
        // A placeholder without a matching argument stays visible in the output instead of
        // becoming empty.
        QTest::newRow("missing argument") << u"{0} {2}"_qs << QStringList{u"a"_qs} << u"a {2}"_qs;
        // A name, an empty pair of braces and an unclosed brace are all ordinary text, even though
        // an argument is available.
        QTest::newRow("not a placeholder") << u"{x} {} {0"_qs << QStringList{u"a"_qs} << u"{x} {} {0"_qs;
    }
    void templateFilling()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(AppText::fill(pattern, arguments), expected);
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestLiveRules)

} // namespace tst_liverules

#include "tst_liverules.moc"
