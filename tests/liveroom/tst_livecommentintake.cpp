// What a busy live leaves on the page: viewer text bounded and cleaned as it comes in, trimmed
// comment rows freed, TikTok reads that grow with what arrives, and page texts that are true on
// this system and in the interface language.

#include "../live/LiveEngineDoubles.h"
#include "app/Localization.h"
#include "capture/LocalLiveHTTP.h"
#include "capture/LocalLiveTestModel.h"
#include "capture/CommentCaptureModels.h"
#include "capture/ViewerText.h"
#include "core/PlatformName.h"
#include "live/session/LiveCommentBuilder.h"
#include "platform/InterfaceLanguage.h"
#include "platform/UserDefaults.h"
#include "printing/history/LivePrintHistoryModels.h"
#include "live/LiveRoomState.h"
#include "platform/TextInk.h"
#include "support/AutomaticLive.h"
#include "support/InklessValues.h"
#include "support/TaskWait.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <malloc.h>

using namespace Qt::StringLiterals;

namespace tst_livecommentintake {

namespace {
CommentEvent chat(const QString &user, const QString &content, const QString &userId = u"viewer-7"_s)
{
    CommentEvent event;
    event.platform = u"tiktok"_s;
    event.event = CommentEventKind::chat;
    event.messageId = u"m-1"_s;
    event.userId = userId;
    event.userName = user;
    event.content = content;
    return event;
}

LiveComment built(const CommentEvent &event)
{
    const auto comment = LiveCommentBuilder(u"10001"_s, u"batch"_s, QDateTime::currentDateTimeUtc()).build(event);
    return comment.value_or(LiveComment{});
}

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

const QString rlo = QString(QChar(0x202E));
const QString lri = QString(QChar(0x2066));
const QString pdi = QString(QChar(0x2069));
const QString zwsp = QString(QChar(0x200B));
const QString zwj = QString(QChar(0x200D));
const QString flagTh = u"\U0001F1F9\U0001F1ED"_s; // two code points, four code units, one character

// A live whose labels go to a recording pipeline: one comment through the real decision engine,
// by itself in automatic mode or on the merchant's click in manual mode.
struct PrintingLive {
    QTemporaryDir root;
    LiveRoomPrintConfigState config;
    ManualLiveClock clock{QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC)};
    RecordingHistory history;
    TestPipeline pipeline;
    FakeSession session;
    FakeFeedback feedback;
    std::unique_ptr<LiveRoomState> state;
    std::unique_ptr<LiveDecisionEngine> engine;

    explicit PrintingLive(LivePrintMode mode, const QList<QList<TemplateRuleItem>> &formats = {})
    {
        state = std::make_unique<LiveRoomState>(root.path());
        startAutomaticLive(*state);
        state->setPrintMode(mode);
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        config.configRuleList = formats;
        config.rules = LiveCommentRules(formats, {});
        state->setPrintConfig(&config);
        pipeline.clock = &clock;
        session.state = state.get();
        engine = std::make_unique<LiveDecisionEngine>(
            *state, LiveDecisionEngine::Services{clock, history, pipeline, session, feedback});
    }

    // The order the comment printed, or none.
    std::optional<PrintOrderTagV3Request> print(LiveComment comment)
    {
        comment.printBatchId = state->sortBatchId;
        comment.guardCountedAt = clock.now();
        engine->intakeComment(comment);
        ManualLiveClock::settle();
        if (!state->isAutomatic())
            waitForTask(engine->handleManualPrint(comment));
        clock.advance(1000);
        if (pipeline.calls.isEmpty())
            return std::nullopt;
        return pipeline.calls.first().request.orderTagList.value(0);
    }
};

TemplateRuleItem segment(const QString &kind, const QString &value = QString(), const QString &numberType = QString())
{
    TemplateRuleItem item;
    item.templateElement = kind;
    item.elementValue = value;
    if (!numberType.isEmpty())
        item.numberType = numberType;
    return item;
}

// What a row's text puts on the screen: the characters that draw something, spaces kept.
QString drawn(const QString &text)
{
    QString result;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c) || !TextInk::drawsNothing(c))
            result += QString::fromUcs4(&c, 1);
    }
    return result;
}

// What the list's row shows of a comment (a role of the list), as the page lists it.
QString listed(const LiveComment &comment, LiveCommentListModel::Role role)
{
    LiveCommentListModel list;
    LiveCommentRow row;
    row.id = comment.id;
    row.user = comment.user;
    row.content = comment.content;
    list.append(row);
    return list.data(list.index(0), role).toString();
}
} // namespace

class TestLiveCommentIntake : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A comment's text and a viewer's name are bounded before anything lists, matches or stores
    // them, cut where a character ends; direction controls never turn a row around; a name that
    // shows nothing becomes the viewer's id.
    void viewerTextIsBoundedAndCleanedAtIntake_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("expectedContent");

        const QString longText = QString(ViewerText::maximumContentLength + 5000, u'a');
        QTest::newRow("seven megabytes of text") << u"Lily"_s << QString(7 * 1024 * 1024 / 2, u'扣') << u"v"_s << u"Lily"_s
                                                 << QString(ViewerText::maximumContentLength, u'扣');
        // A flag straddling the limit is dropped whole, never split into a lone regional indicator.
        QTest::newRow("character at the limit") << u"Lily"_s
                                                << QString(ViewerText::maximumContentLength - 2, u'a') + flagTh + u"tail"_s
                                                << u"v"_s << u"Lily"_s << QString(ViewerText::maximumContentLength - 2, u'a');
        QTest::newRow("surrogate pair at the limit") << u"Lily"_s
                                                     << QString(ViewerText::maximumContentLength - 1, u'a') + u"😀"_s
                                                     << u"v"_s << u"Lily"_s
                                                     << QString(ViewerText::maximumContentLength - 1, u'a');
        QTest::newRow("long name") << QString(ViewerText::maximumNameLength * 3, u'名') << u"12"_s << u"v"_s
                                   << QString(ViewerText::maximumNameLength, u'名') << u"12"_s;
        QTest::newRow("override in name") << u"Lily"_s + rlo + u"3号"_s << u"12"_s << u"v"_s << u"Lily3号"_s << u"12"_s;
        QTest::newRow("isolates in comment") << u"Lily"_s << lri + u"要 3"_s + pdi << u"v"_s << u"Lily"_s << u"要 3"_s;
        QTest::newRow("zero-width name") << zwsp + zwj + zwsp << u"12"_s << u"viewer-7"_s << u"viewer-7"_s << u"12"_s;
        QTest::newRow("hangul filler name") << QString(QChar(0x3164)) << u"12"_s << u"viewer-7"_s << u"viewer-7"_s << u"12"_s;
        QTest::newRow("blank name without id") << zwsp << u"12"_s << QString() << u"用户"_s << u"12"_s;
        QTest::newRow("joined emoji name kept") << u"👩"_s + zwj + u"💻"_s << u"12"_s << u"v"_s << u"👩"_s + zwj + u"💻"_s
                                                << u"12"_s;
        QTest::newRow("long text") << u"Lily"_s << longText << u"v"_s << u"Lily"_s
                                   << longText.left(ViewerText::maximumContentLength);
    }
    // A name is blank on the page exactly when the label would print nothing for it: the row and
    // the label show the viewer's id instead, and a name with anything that draws is kept. Marks
    // with no character to sit on are no name either.
    void nameThatDrawsNothingBecomesTheId_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("drawsNothing");
        for (const InklessValues::Value &entry : InklessValues::table())
            QTest::newRow(entry.name) << entry.text << entry.drawsNothing;
        QTest::newRow("accents alone") << u"\u0301\u0308"_s << true;
        QTest::newRow("thai vowel and tone alone") << u"\u0E34\u0E48"_s << true;
        QTest::newRow("enclosing keycap alone") << u"\u20E3"_s << true;
        QTest::newRow("accent after a filler") << u"\u3164\u0301"_s << true;
        QTest::newRow("accent after a zero width space") << u"\u200B\u0301\u200B"_s << true;
        QTest::newRow("accented letter kept") << u"e\u0301"_s << false;
        QTest::newRow("thai syllable kept") << u"\u0E01\u0E34\u0E48"_s << false;
        QTest::newRow("accent before a name kept") << u"\u0301\u5C0F\u660E"_s << false;
    }
    void nameThatDrawsNothingBecomesTheId()
    {
        QFETCH(QString, user);
        QFETCH(bool, drawsNothing);
        const LiveComment comment = built(chat(user, u"3"_s));
        const QString expected = drawsNothing ? u"viewer-7"_s : user.trimmed();
        QCOMPARE(comment.user, expected);
        // The row and the label alike.
        QCOMPARE(listed(comment, LiveCommentListModel::UserNameRole), expected);
        PrintingLive live(LivePrintMode::Manual);
        const auto order = live.print(comment);
        QVERIFY(order);
        QCOMPARE(order->orderName, expected);
    }

    // The number a comment asks for is the one the list shows: what draws nothing is not read
    // (a zero-width space or a soft hyphen between two digits, an emoji selector after them), a
    // keycap is read as its digit and the row draws it so, and the other digit systems keep their
    // meaning. The same through the comment format, automatic printing and each manual content
    // mode; the original text prints as written.
    void aCommentsNumberIsReadAsTheListShowsIt_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");   // what the row draws
        QTest::addColumn<QString>("number");  // the first number read, printed by "single number"
        QTest::addColumn<QString>("formula"); // what "formula" prints with its result; empty: nothing
        const QString keycap = u"\uFE0F\u20E3"_s;
        QTest::newRow("plain") << u"12号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("full-width digits") << u"１２号"_s << u"１２号"_s << u"１２"_s << QString();
        QTest::newRow("arabic-indic digits") << u"\u0661\u0662号"_s << u"\u0661\u0662号"_s << u"\u0661\u0662"_s
                                             << QString();
        QTest::newRow("thai digits") << u"\u0E51\u0E52号"_s << u"\u0E51\u0E52号"_s << u"\u0E51\u0E52"_s << QString();
        QTest::newRow("zero width space") << u"1\u200B2号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("soft hyphen") << u"1\u00AD2号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("word joiner") << u"1\u20602号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("emoji selector") << u"12\uFE0F号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("keycaps") << u"1"_s + keycap + u"2"_s + keycap + u"号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("keycap without selector") << u"12\u20E3号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("right-to-left override") << u"\u202E12号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("annotation anchor") << u"\uFFF912号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("annotation separator") << u"\uFFFA12号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("annotation terminator") << u"\uFFFB12号"_s << u"12号"_s << u"12"_s << QString();
        QTest::newRow("plain number after an annotation anchor") << u"\uFFF912"_s << u"12"_s << u"12"_s << QString();
        QTest::newRow("plain number in annotation marks") << u"\uFFF91\uFFFA2\uFFFB"_s << u"12"_s << u"12"_s << QString();
        QTest::newRow("plain number with a zero width space") << u"1\u200B2"_s << u"12"_s << u"12"_s << QString();
        QTest::newRow("keycap number") << u"7"_s + keycap << u"7"_s << u"7"_s << QString();
        QTest::newRow("formula") << u"12x3"_s << u"12x3"_s << u"12"_s << u"12x3=36"_s;
        QTest::newRow("formula with a zero width space") << u"1\u200B2x3"_s << u"12x3"_s << u"12"_s << u"12x3=36"_s;
        QTest::newRow("formula of keycaps") << u"2"_s + keycap + u"+3"_s + keycap << u"2+3"_s << u"2"_s << u"2+3=5"_s;
        QTest::newRow("no number") << u"好看"_s << u"好看"_s << QString() << QString();
    }
    void aCommentsNumberIsReadAsTheListShowsIt()
    {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        QFETCH(QString, number);
        QFETCH(QString, formula);
        const LiveComment comment = built(chat(u"Lily"_s, content));

        const QString row = listed(comment, LiveCommentListModel::ContentRole);
        QCOMPARE(drawn(row), shown);
        // A keycap is drawn as its digit: the row's face has no keycap and drew an empty box.
        QVERIFY(!row.contains(QChar(0x20E3)));
        QVERIFY(shown.startsWith(number));

        // The format's number must be the one shown: a fixed number takes nothing else, and the
        // text after it is the text the list shows after it.
        if (!number.isEmpty()) {
            QList<TemplateRuleItem> format{segment(u"NUMBER"_s, number, u"fixed"_s)};
            if (shown != number)
                format.append(segment(u"TEXT"_s, shown.mid(number.size())));
            PrintingLive live(LivePrintMode::Automatic, {format});
            const auto order = live.print(comment);
            QVERIFY2(order, "not taken by the format the list shows");
            // Printed as the row shows it: a keycap as its digit.
            QCOMPARE(order->amount, row);
        }
        // Nor does a format take a number the list does not show.
        QVERIFY(!LiveCommentRules::matchRuleGroup({segment(u"NUMBER"_s, u"1"_s, u"fixed"_s), segment(u"SYMBOL"_s)},
                                                  comment.content));
        {
            // Without a format only a plain number prints, and as the list shows it.
            PrintingLive live(LivePrintMode::Automatic);
            const auto order = live.print(comment);
            QCOMPARE(order.has_value(), shown == number);
            if (order)
                QCOMPARE(order->amount, number);
        }
        const auto manual = [&comment](LiveManualPrintContentMode mode) {
            PrintingLive live(LivePrintMode::Manual);
            live.state->settings.manualPrintContentMode = mode;
            live.state->settings.manualFormulaResultEnabled = true;
            const auto order = live.print(comment);
            return order ? order->amount : QString();
        };
        QCOMPARE(manual(LiveManualPrintContentMode::single), number);
        QCOMPARE(manual(LiveManualPrintContentMode::formula), formula);
        QCOMPARE(manual(LiveManualPrintContentMode::original), row);
    }

    // A comment's record names the rule that took it: in a room without a comment format a plain
    // number is taken as one, not as a print format.
    void aRecordNamesTheRuleThatTookTheComment_data()
    {
        QTest::addColumn<QString>("numberMode"); // the format's one number segment; empty: no format
        QTest::addColumn<QString>("message");
        QTest::newRow("no format") << QString() << u"未选择弹幕格式，已按纯数字匹配，正在检查打印条件。"_s;
        QTest::newRow("a format") << u"random"_s << u"已符合打印格式，正在检查打印条件。"_s;
    }
    void aRecordNamesTheRuleThatTookTheComment()
    {
        QFETCH(QString, numberMode);
        QFETCH(QString, message);
        QList<QList<TemplateRuleItem>> formats;
        if (!numberMode.isEmpty())
            formats.append({segment(u"NUMBER"_s, QString(), numberMode)});
        PrintingLive live(LivePrintMode::Automatic, formats);
        QVERIFY(live.print(built(chat(u"Lily"_s, u"12"_s))));
        const auto &events = live.history.events;
        const auto received = std::find_if(events.cbegin(), events.cend(), [](const auto &e) { return e.reason == u"received"_s; });
        QVERIFY(received != events.cend());
        QCOMPARE(received->message, message);
    }

    void viewerTextIsBoundedAndCleanedAtIntake()
    {
        QFETCH(QString, user);
        QFETCH(QString, content);
        QFETCH(QString, userId);
        QFETCH(QString, expectedUser);
        QFETCH(QString, expectedContent);
        const LiveComment comment = built(chat(user, content, userId));
        QCOMPARE(comment.user, expectedUser);
        QCOMPARE(comment.content.size(), expectedContent.size());
        QCOMPARE(comment.content, expectedContent);

        // The test console shows the same bounded text.
        LocalLiveCommentList console;
        LocalLiveComment raw;
        raw.id = u"1"_s;
        raw.userName = user;
        raw.text = content;
        console.append(raw, 10);
        QVERIFY(console.comments().back().text.size() <= ViewerText::maximumContentLength);
        QVERIFY(console.comments().back().userName.size() <= ViewerText::maximumNameLength);
        QVERIFY(!console.comments().back().userName.contains(rlo));
    }

    // Rows trimmed from a full list are freed: a long live costs the list no more than its kept rows.
    void trimmedCommentRowsAreFreed()
    {
        LiveCommentListModel model;
        qint64 n = 0;
        const auto add = [&model, &n](int count) {
            for (int i = 0; i < count; ++i, ++n) {
                LiveCommentRow row;
                row.id = u"comment-%1"_s.arg(n);
                row.user = u"观众 %1 的名字"_s.arg(n % 97);
                row.content = u"扣 %1 号 红色 XL 两件"_s.arg(n % 50);
                row.orderNumber = QString::number(n % 300);
                model.append(row);
            }
        };
        add(5'000);
        const size_t before = heapInUse();
        add(40'000);
        const size_t after = heapInUse();
        QCOMPARE(model.count(), LiveCommentListModel::defaultSettledLimit);
        // Kept rows only: 40,000 lost rows would be well over ten megabytes.
        QVERIFY2(after < before + 1'000'000, qPrintable(u"heap grew by %1 bytes"_s.arg(qint64(after) - qint64(before))));
    }

    // While the merchant is at the list nothing is trimmed from it (within an allowance); let go,
    // it keeps its settled limit again.
    void heldListKeepsItsRowsUntilLetGo()
    {
        LiveCommentListModel model;
        const auto add = [&model](int from, int count) {
            for (int n = from; n < from + count; ++n) {
                LiveCommentRow row;
                row.id = u"c%1"_s.arg(n);
                model.append(row);
            }
        };
        add(0, 100);
        QCOMPARE(model.count(), LiveCommentListModel::defaultSettledLimit);
        model.setTrimHeld(true);
        const QStringList before = model.ids();
        add(100, 50);
        QCOMPARE(model.count(), LiveCommentListModel::defaultSettledLimit + 50);
        QCOMPARE(model.heldBack(), 50);
        QCOMPARE(model.ids().mid(0, before.size()), before);
        add(150, LiveCommentListModel::heldAllowance + 10);
        QCOMPARE(model.heldBack(), LiveCommentListModel::heldAllowance);
        model.setTrimHeld(false);
        QCOMPARE(model.count(), LiveCommentListModel::defaultSettledLimit);
        QCOMPARE(model.heldBack(), 0);
        QCOMPARE(model.ids().last(), u"c%1"_s.arg(150 + LiveCommentListModel::heldAllowance + 9));
    }

    // A TikTok read takes what has arrived, not its whole allowance, and stops one byte past it.
    void httpReadsGrowWithWhatArrives_data()
    {
        QTest::addColumn<int>("arrived");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("small answer, large allowance") << 200 << 8 * 1024 * 1024 << false;
        QTest::newRow("exactly the allowance") << 4096 << 4096 << false;
        QTest::newRow("over the allowance") << 5000 << 4096 << true;
    }
    void httpReadsGrowWithWhatArrives()
    {
        QFETCH(int, arrived);
        QFETCH(int, maximum);
        QFETCH(bool, tooLarge);
        QByteArray body(arrived, 'x');
        QBuffer device(&body);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray received;
        QCOMPARE(LocalLiveHTTP::takeAvailable(device, received, maximum), tooLarge);
        QCOMPARE(received.size(), std::min(arrived, maximum + 1));
        QVERIFY2(received.capacity() < std::max(2 * arrived, 64 * 1024),
                 qPrintable(u"capacity %1"_s.arg(received.capacity())));
    }

    // Texts about the system's print queue and driver name the system the application runs on,
    // in every language.
    void printQueueTextsNameThisSystem()
    {
        const QString platform = AppText::platformName();
        QCOMPARE(platform, u"Linux"_s);
        const QStringList sources{AppText::onPlatform(u"{0} 驱动"_s),
                                  AppText::onPlatform(u"标签已提交到 {0} 打印队列。"_s)};
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        QVERIFY(catalog.isLoaded());
        for (const QString &code : LocalizationCatalog::languages()) {
            for (const QString &source : sources) {
                const QString shown = catalog.text(source, code);
                QVERIFY2(shown.contains(platform) && !shown.contains(u"macOS"_s), qPrintable(code + u": "_s + shown));
                if (code != u"zh-Hans")
                    QVERIFY2(shown != source, qPrintable(code + u": untranslated "_s + shown));
            }
        }
    }

    // The history's session title is written the interface language's way, whatever the system's.
    void historySessionTitleUsesTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << u"ja"_s;
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("th") << u"th"_s;
    }
    void historySessionTitleUsesTheInterfaceLanguage()
    {
        QFETCH(QString, code);
        UserDefaults::standard().setValue(InterfaceLanguage::storageKey, code);
        LivePrintHistorySession session;
        session.roomName = u"Room"_s;
        session.started = HistoryTime::fromUnix(1'800'000'000);
        session.ended = session.started;
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000).toLocalTime();
        const QLocale locale(code);
        const QString title = session.title();
        // One form wherever a time is shown: the language's short date with its full year.
        QVERIFY2(title.contains(InterfaceLanguage::dateAndTime(when)), qPrintable(title));
        QVERIFY2(title.contains(locale.toString(when.date(), u"yyyy"_s)), qPrintable(title));
        QVERIFY2(title.contains(locale.toString(when.time(), QLocale::ShortFormat)), qPrintable(title));
        UserDefaults::standard().remove(InterfaceLanguage::storageKey);
    }
};

// A GUI application, as in the app: whether a name draws is asked of the label face.
NIMBREL_TEST_MAIN(TestLiveCommentIntake)

} // namespace tst_livecommentintake

#include "tst_livecommentintake.moc"
