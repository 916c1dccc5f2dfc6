/*
 * Runs the settings page's rules, its view model and its screen against a fake HTTP backend, then
 * checks the requests that went out, the model's state and the toasts shown. The backend is
 * started once for the whole run; before a test its seeded state is put back, a new session signs
 * in and the recorded toasts, invalidations and requests are emptied. A view model test usually
 * seeds backend state, calls loaded(), scripts answers for chosen paths, runs a coroutine to its
 * end with waitForTask and compares. The order matters: state must be seeded before the load that
 * reads it, and a script must be queued just before the call meant to use it. The rule tests need
 * no model and take their input and expected result from the _data slot of the same name.
 */
#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "support/CupsCaptureQueue.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/Localization.h"
#include "app/UnsavedWork.h"
#include "app/AppState.h"
#include "core/AppText.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/settings/SettingsRules.h"
#include "ui/pages/settings/SettingsScreen.h"
#include "ui/pages/settings/SettingsViewModel.h"
#include "ui/shell/AppShellController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include "support/LiveRoomDoubles.h"
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace Qt::StringLiterals;
namespace tst_settings {

using Rules = SettingsRules::SaveRequestOutcome;

} // namespace tst_settings
// Lets the flowLayout table carry these lists as columns. The macro specialises a template of the
// global namespace, so it cannot stand inside tst_settings; that is why the namespace is closed
// above and opened again below.
Q_DECLARE_METATYPE(QList<QSizeF>)
Q_DECLARE_METATYPE(QList<QRectF>)

namespace tst_settings {

namespace {
// Upper bound in milliseconds, 30 seconds, for the polled waits that name it. A wait ends as soon
// as its condition holds, so the length costs time only when a test fails.
constexpr int waitMs = 30'000;

// Yields an empty object when the body is not a JSON object, so a malformed request shows up as
// missing values in the comparison that follows.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// The bounds stay text, as typed into the page, because the validation rows need input that is no
// number at all, such as "1.5" or " 1".
ShelfRange shelf(const QString &code, const QString &start, const QString &end)
{
    ShelfRange range;
    range.code = code;
    range.start = start;
    range.end = end;
    return range;
}

// The live type has no default: a caller must give one or pass nullopt for a room without a type.
// A name or number left out is absent, which is a different input from the empty strings of the
// "nameless" room.
RoomListItem room(const QString &id, std::optional<QString> liveType, std::optional<QString> name = std::nullopt,
                  std::optional<QString> number = std::nullopt)
{
    RoomListItem item;
    item.id = id;
    item.liveType = std::move(liveType);
    item.roomName = std::move(name);
    item.roomNumber = std::move(number);
    return item;
}

// A template record as the service would list it. The name is derived from the id, so tpl-9 is
// called “模板 tpl-9”, a text the delete question's expected messages rely on. The layout is JSON
// held in a string, not a nested object, and has no elements.
QJsonObject tagTemplate(const QString &id)
{
    return {{u"id"_s, id},
            {u"templateName"_s, QString(u"模板 "_s + id)},
            {u"userId"_s, u"10001"_s},
            {u"templateLayout"_s, u"{\"tagWidth\":40,\"tagHeight\":30,\"elements\":[]}"_s}};
}

// A layout holding the comment user name, which Facebook cannot print.
const QString kUsernameLayout =
    u"{\"tagWidth\":40,\"tagHeight\":20,\"elements\":[{\"tagElementType\":\"DANMU_USERNAME\",\"x\":0,\"y\":0}]}"_s;

// An answer whose body reports code 500. The HTTP status is a separate, later argument of
// FakeBackend::fail, which the http409 case of theSaveBodyAndTheOutcomes sets as well.
HttpResponse failure(const QString &message = u"服务繁忙"_s) { return FakeBackend::fail(500, message); }
} // namespace

// The functions before the private slots are helpers that Qt Test does not run as tests. The
// members are shared by the tests, so a test may count on their content only as init() and its own
// calls leave it.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // One server serves the whole run. What a test changes in its state outlives that test until
    // init() writes the seeded values back.
    FakeBackend m_backend;
    // The seeded state as first made, used to restore the backend and as a source of expected
    // values. A test that needs other data changes m_backend.state() and leaves this alone.
    QJsonObject m_fixture;
    // Owned here, while the model gets a plain pointer to it. It therefore has to outlive m_model,
    // which cleanup() sees to by its order.
    std::unique_ptr<AppState> m_app;
    // Null until makeModel() runs, directly or through loaded(); a test that uses it must call one
    // of them first.
    std::unique_ptr<SettingsViewModel> m_model;
    QStringList m_toasts; // "kind:text"
    // The notices the model gave through onRoomConfigurationInvalidated, in the order they came,
    // so that a test can compare the whole list and notice a repeated one.
    QList<RoomConfigurationInvalidation> m_invalidations;
    // Named here but added to the system only by the printer card test, so the other tests run
    // without any print queue.
    CupsCaptureQueue m_queue{u"SettingsLabel"_s, u"Settings Label"_s};

    // Makes a new application state with its tokens held in memory and logs in through the fake
    // backend. The id is checked because request paths and bodies further down are compared with
    // the literal 10001.
    void signIn()
    {
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QCOMPARE(m_app->currentUserId(), u"10001"_s);
    }

    // Another account on the same session: the double answers it the same, the model must not.
    void switchAccount(const QString &id)
    {
        // Changes the signed-in user by applying a profile, with no logout or login in between.
        // Data the model loaded for the former user is thus still there, which is the situation
        // the account checks have to handle.
        m_app->applyProfileSnapshot(ProfileResponse::fromJson(
            QJsonDocument::fromJson(QString(u"{\"user\":{\"id\":\""_s + id + u"\",\"nickname\":\"店\"}}"_s).toUtf8())
                .object()));
        // The id must arrive unchanged, white space included: anAccountSwitchDropsTheOldLoad
        // passes " 20002\n" to see that the trimming happens later, in the request.
        QCOMPARE(m_app->currentUserId(), id);
    }

    // Replaces the model by a new one that has not loaded anything. Tests that watch the load
    // itself call this and start load() on their own; the others use loaded().
    void makeModel()
    {
        m_model = std::make_unique<SettingsViewModel>();
        SettingsViewModel::Hooks hooks;
        // The hook gets the text first and the kind second, but the record puts the kind in front,
        // so errors() can pick entries by their beginning.
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        // The four printer hooks answer at once with empty values, so these tests do not depend on
        // the printers of the machine. The printer card test sets none of them.
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        hooks.printers.connect = [](QString) -> QCoro::Task<PrinterDevice> { co_return PrinterDevice{}; };
        hooks.printers.disconnect = []() -> QCoro::Task<> { co_return; };
        hooks.printers.connectedDevice = []() -> QCoro::Task<std::optional<PrinterDevice>> { co_return std::nullopt; };
        m_model->setHooks(hooks);
        m_model->setAppState(m_app.get());
        // A coroutine lambda reads its captures through the lambda object, not from its own frame,
        // so that object has to be alive whenever the body runs.
        m_model->onRoomConfigurationInvalidated = coroutineLambda([this](RoomConfigurationInvalidation notice) -> QCoro::Task<void> {
            m_invalidations.append(notice);
            co_return;
        });
    }

    // The usual start of a view model test: a finished load for the signed-in account. Afterwards
    // the records are emptied, so a test can compare whole lists and request counts without those
    // of the load. State the load should see must be put into the backend before this call, and a
    // script for a later request queued after it, or the load may use it up.
    void loaded()
    {
        makeModel();
        waitForTask(m_model->load(false));
        QVERIFY(m_model->hasLoaded());
        QVERIFY(m_model->authoritativeResourceState().isComplete());
        m_toasts.clear();
        m_invalidations.clear();
        m_backend.clearRequests();
    }

    // Matches at the start of the entry only, so a success toast whose text happens to contain the
    // word is not counted. The order of the toasts is kept.
    QStringList errors() const { return m_toasts.filter(QRegularExpression(u"^error:"_s)); }

private Q_SLOTS:
    // Runs once before the first test. Preferences and the support directory are redirected into a
    // temporary directory before any AppState is made, so that no test reads or writes the user's
    // own files there.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        m_fixture = FakeBackend::defaultFixture();
        QVERIFY(m_backend.start(m_fixture));
        // The address is taken from the running server, hence after start(), and it has to be in
        // the environment before init() signs in for the first time.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
    }

    void init()
    {
        // Every test starts from the seeded state and a fresh session.
        const QJsonObject fixture = m_fixture;
        // Overwrites the keys the fixture has and removes none, so a key that a test adds under a
        // new name would stay for the tests after it. The loop runs over a const copy, which keeps
        // the iteration from detaching m_fixture.
        for (auto it = fixture.begin(); it != fixture.end(); ++it)
            m_backend.state().insert(it.key(), it.value());
        // Signing in needs the restored state, as the backend answers it, and itself leaves
        // requests behind. So it comes after the loop and before the records are cleared.
        signIn();
        m_backend.clearRequests();
        m_toasts.clear();
        m_invalidations.clear();
        // The confirmation centre is shared by the whole process. A question left open by a test
        // that stopped early would otherwise satisfy the next test's hasRequest().
        AppConfirmationCenter::shared().cancel();
    }

    // Qt Test calls this after a failed test too. The model goes first because it holds a plain
    // pointer to the application state.
    void cleanup()
    {
        m_model.reset();
        m_app.reset();
    }

    // ---- rules ----

    void filteredRooms_data()
    {
        // The values of a row must follow the order of these columns. Expected ids are given in
        // list order, since filtering must not reorder the rooms.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("tiktok, rooms without type count as tiktok") << u"0"_s << u""_s << QStringList{u"a"_s, u"none"_s, u"nameless"_s};
        // Type 3 is the one unfamiliar type in the list. The Shopee room, type 6, has a platform
        // of its own and so does not appear under "other".
        QTest::newRow("other shows unfamiliar types only") << u"other"_s << u""_s << QStringList{u"odd"_s};
        // The search text is trimmed before matching: " abc \n" finds "My ABC Room" by its name
        // and the room without a type by its number, "xabcx".
        QTest::newRow("search ignores case") << u"0"_s << u" abc \n"_s << QStringList{u"a"_s, u"none"_s};
        // This room's name and number are both empty, so a match on 直播间 proves that the search
        // looks at the name the page displays in their place, not just at the stored fields.
        QTest::newRow("search finds the display name") << u"0"_s << u"直播间"_s << QStringList{u"nameless"_s};
        QTest::newRow("shopee") << u"6"_s << u""_s << QStringList{u"sp"_s};
    }
    void filteredRooms()
    {
        QFETCH(QString, platform);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        // The room "none" has neither type nor name, "nameless" has both name and number but
        // empty, and "odd" has a type without a platform of its own. Together they cover the
        // fallbacks the rows ask about.
        const QList<RoomListItem> rooms{room(u"a"_s, u"0"_s, u"My ABC Room"_s), room(u"none"_s, std::nullopt, {}, u"xabcx"_s),
                                        room(u"nameless"_s, u"0"_s, u""_s, u""_s), room(u"sp"_s, u"6"_s, u"Shop"_s),
                                        room(u"odd"_s, u"3"_s, u"Odd"_s)};
        QStringList shown;
        for (const RoomListItem &item : SettingsRules::filteredRooms(rooms, platform, search))
            shown.append(*item.id);
        QCOMPARE(shown, ids);
    }

    void shelfValidation_data()
    {
        // A row with a message expects validation to throw it; a row without one expects the
        // ranges back. Messages name a shelf by its trimmed code.
        QTest::addColumn<QList<ShelfRange>>("ranges");
        QTest::addColumn<QString>("message"); // empty: valid
        QTest::newRow("empty") << QList<ShelfRange>{} << u"至少保留一个货架区间"_s;
        QTest::newRow("blank code") << QList{shelf(u" "_s, u"1"_s, u"2"_s)} << u"货架编号不能为空"_s;
        // Codes are compared trimmed and without regard to case, so "A" and " a " collide. The
        // ranges 1 to 2 and 5 to 6 lie apart, which leaves the code as the sole reason for the
        // refusal.
        QTest::newRow("duplicate by case and spaces") << QList{shelf(u"A"_s, u"1"_s, u"2"_s), shelf(u" a "_s, u"5"_s, u"6"_s)}
                                                      << u"货架编号 a 重复"_s;
        // Unlike a code, a bound is not trimmed: the space alone makes " 1" an invalid integer.
        QTest::newRow("bound with a space") << QList{shelf(u"A"_s, u" 1"_s, u"2"_s)} << u"货架 A 的区间必须是整数"_s;
        QTest::newRow("fraction") << QList{shelf(u"A"_s, u"1.5"_s, u"2"_s)} << u"货架 A 的区间必须是整数"_s;
        // 9223372036854775808 is 2 to the power of 63, one more than the largest signed 64-bit
        // integer, so it must be refused instead of wrapping round.
        QTest::newRow("beyond 64 bits") << QList{shelf(u"A"_s, u"1"_s, u"9223372036854775808"_s)} << u"货架 A 的区间必须是整数"_s;
        // The typing filter lets digits of other scripts through, as shelfBoundFilter shows, so
        // this check is where they have to be refused.
        QTest::newRow("other script digits") << QList{shelf(u"A"_s, u"١"_s, u"2"_s)} << u"货架 A 的区间必须是整数"_s;
        QTest::newRow("start above end") << QList{shelf(u"A"_s, u"5"_s, u"4"_s)} << u"货架 A 的起始值不能大于结束值"_s;
        // Both ends belong to a range: 1 to 10 and 10 to 20 share the value 10 and overlap. The
        // message names the later shelf, B, before the earlier one.
        QTest::newRow("sharing a bound overlaps, later named first")
            << QList{shelf(u"A"_s, u"1"_s, u"10"_s), shelf(u"B"_s, u"10"_s, u"20"_s)} << u"货架 B 与 A 的区间重叠"_s;
        // Ranges 1 to 10 and 11 to 20 touch without sharing a value. A sign is allowed in front,
        // and -5 to -5 is a range of one value, because only a start above the end is refused.
        QTest::newRow("touching ranges, signs, single values")
            << QList{shelf(u"A"_s, u"1"_s, u"10"_s), shelf(u"B"_s, u"+11"_s, u"20"_s), shelf(u"C"_s, u"-5"_s, u"-5"_s)} << u""_s;
    }
    // Accepted ranges must come back exactly as given, so "+11" is not rewritten to "11". A wrong
    // outcome fails either way: a row that should be refused but is not reaches the isEmpty()
    // check, which prints the message expected, and a valid row that throws fails against the
    // empty message.
    void shelfValidation()
    {
        QFETCH(QList<ShelfRange>, ranges);
        QFETCH(QString, message);
        try {
            QCOMPARE(SettingsRules::validateShelfRanges(ranges), ranges);
            QVERIFY2(message.isEmpty(), qPrintable(message));
        } catch (const SettingsValidationError &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void shelfBoundFilter_data()
    {
        // The filter judges single characters as they are typed, not the number as a whole, which
        // is why "-1-2" passes. Whether the text is an integer is decided later by
        // validateShelfRanges.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters dropped") << u"12a"_s << u"12"_s;
        QTest::newRow("hyphen kept anywhere") << u"-1-2"_s << u"-1-2"_s;
        QTest::newRow("other numerals kept") << u"٣½①"_s << u"٣½①"_s;
        // A digit outside the basic plane is one code point in two UTF-16 units: kept whole.
        QTest::newRow("astral digit kept whole") << u"x\U0001D7CF"_s << u"\U0001D7CF"_s;
        // 0xD835 is the first half of the digit in the row above, here without its second half. It
        // forms no code point by itself and has to go, while the 7 after it stays.
        QTest::newRow("lone surrogate dropped") << QString(QChar(0xD835)) + u"7"_s << u"7"_s;
    }
    void shelfBoundFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(SettingsRules::filterShelfBound(typed), kept);
    }

    void mappingValidation_data()
    {
        // A row with a message expects a refusal, and its last column is then not looked at.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("pairs"); // text|value
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("blank name") << u"  "_s << QStringList{u"红|A1"_s} << u"请输入映射组名称"_s << QStringList{};
        // One entry lacks its value and the other its text. Neither is complete, and a group needs
        // at least one that is.
        QTest::newRow("no complete entry") << u"颜色"_s << QStringList{u"红|"_s, u"|A"_s} << u"至少填写一条完整映射"_s << QStringList{};
        QTest::newRow("duplicate by case and spaces") << u"颜色"_s << QStringList{u"Red|1"_s, u" red |2"_s}
                                                      << u"同一映射组内不能出现重复弹幕内容"_s << QStringList{};
        // An incomplete row is dropped without an error as long as a complete one remains. The
        // name, the texts and the values are trimmed.
        QTest::newRow("incomplete rows dropped, kept trimmed") << u" 颜色 "_s << QStringList{u" 红 | A1 "_s, u"蓝|"_s}
                                                               << u""_s << QStringList{u"红|A1"_s};
        // A comment text is kept as it is seen, as the live reads comments.
        QTest::newRow("zero width space left out") << u"颜色"_s << QStringList{u"红\u200B|A1"_s} << u""_s
                                                   << QStringList{u"红|A1"_s};
        // The comparison for duplicates comes after the invisible characters are taken out, so
        // both entries read 红 and collide although their code units differ.
        QTest::newRow("duplicate but for a zero width space") << u"颜色"_s << QStringList{u"红|1"_s, u"\u200B红|2"_s}
                                                              << u"同一映射组内不能出现重复弹幕内容"_s << QStringList{};
        // Once the invisible characters are removed the text is empty, so the entry counts as
        // incomplete even though a value stands beside it.
        QTest::newRow("text that shows nothing") << u"颜色"_s << QStringList{u"\uFFF9\u200B|A"_s}
                                                 << u"至少填写一条完整映射"_s << QStringList{};
    }
    void mappingValidation()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, pairs);
        QFETCH(QString, message);
        QFETCH(QStringList, kept);
        QList<MappingEntry> entries;
        // The first bar divides text and value, and anything after it belongs to the value. The id
        // is the position, so the entries get 0, 1 and so on, distinct from each other.
        for (const QString &pair : pairs)
            entries.append({QString::number(entries.size()), pair.section(u'|', 0, 0), pair.section(u'|', 1)});
        try {
            const auto draft = SettingsRules::validateMapping(name, entries);
            // Reached only when nothing was thrown, so a row that expects a message fails here.
            QVERIFY(message.isEmpty());
            QCOMPARE(draft.name, name.trimmed());
            QStringList got;
            for (const MappingEntry &entry : draft.entries)
                got.append(entry.text + u'|' + entry.value);
            QCOMPARE(got, kept);
        } catch (const SettingsValidationError &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // The summary as shown: the merchant's pairs as written, the count in the language shown.
    void mappingSummary_data()
    {
        // Three pairs at the most are written out; a larger group gets a tail with its count.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text"); // of every pair, numbered
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << 0 << u"t"_s << u"en"_s << u""_s;
        QTest::newRow("three") << 3 << u"t"_s << u"zh-Hans"_s << u"t1→v1 · t2→v2 · t3→v3"_s;
        // The fourth pair is not shown, yet the tail says 4: it counts the whole group and not
        // just the pairs left out.
        QTest::newRow("four") << 4 << u"t"_s << u"zh-Hans"_s << u"t1→v1 · t2→v2 · t3→v3 · … 共4项"_s;
        QTest::newRow("four, English") << 4 << u"t"_s << u"en"_s << u"t1→v1 · t2→v2 · t3→v3 · … 4 entries in all"_s;
        QTest::newRow("twelve, Thai") << 12 << u"t"_s << u"th"_s << u"t1→v1 · t2→v2 · t3→v3 · … ทั้งหมด 12 รายการ"_s;
        QTest::newRow("five, Japanese") << 5 << u"t"_s << u"ja"_s << u"t1→v1 · t2→v2 · t3→v3 · … 全5件"_s;
        // Pairs that read like catalog texts stay the merchant's.
        QTest::newRow("pairs like texts") << 4 << u"黑名单 共"_s << u"en"_s
                                          << u"黑名单 共1→v1 · 黑名单 共2→v2 · 黑名单 共3→v3 · … 4 entries in all"_s;
        QTest::newRow("pairs like texts, three") << 3 << u"删除"_s << u"en"_s << u"删除1→v1 · 删除2→v2 · 删除3→v3"_s;
    }
    void mappingSummary()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, summary);
        MappingGroup group;
        // Numbering starts at 1, so a count of 3 gives t1→v1, t2→v2 and t3→v3, matching the
        // expected texts.
        for (int i = 1; i <= count; ++i)
            group.entries.append({QString::number(i), text + QString::number(i), u"v"_s + QString::number(i)});
        // The summary goes through the catalog with its verbatim marks still in it, and they are
        // removed only for the comparison. That lets the expected text show pairs such as 删除1
        // untouched while the count around them is translated.
        QString shown = LocalizationCatalog::shared().text(SettingsRules::mappingSummary(group), code);
        shown.remove(AppText::verbatimOpen).remove(AppText::verbatimClose); // marks draw nothing
        QCOMPARE(shown, summary);
    }

    void flowLayout_data()
    {
        // The frames follow from the gap of 8 that flowLayout() passes, used both between items
        // and between rows. Without a proposed width the layout reports 600.
        QTest::addColumn<QList<QSizeF>>("items");
        QTest::addColumn<double>("width"); // 0: none proposed
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<QRectF>>("frames");
        QTest::newRow("empty, no width") << QList<QSizeF>{} << 0.0 << QSizeF(600, 0) << QList<QRectF>{};
        // 40 + 8 + 52 is exactly 100, which still fits.
        QTest::newRow("ends exactly at the edge") << QList{QSizeF(40, 10), QSizeF(52, 10)} << 100.0 << QSizeF(100, 10)
                                                  << QList{QRectF(0, 0, 40, 10), QRectF(48, 0, 52, 10)};
        // 40 + 8 + 53 is 101, one over, so the second item wraps. It starts at 10 + 8 = 18, and
        // the total height is 18 + 12 = 30.
        QTest::newRow("one point more wraps") << QList{QSizeF(40, 10), QSizeF(53, 12)} << 100.0 << QSizeF(100, 30)
                                              << QList{QRectF(0, 0, 40, 10), QRectF(0, 18, 53, 12)};
        // The item of 150 keeps its own width although the row has 100, and the reported width
        // stays 100. Three rows of 10 with two gaps of 8 make the height of 46.
        QTest::newRow("wider than the row sits alone") << QList{QSizeF(20, 10), QSizeF(150, 10), QSizeF(20, 10)} << 100.0
                                                       << QSizeF(100, 46)
                                                       << QList{QRectF(0, 0, 20, 10), QRectF(0, 18, 150, 10), QRectF(0, 36, 20, 10)};
        // The second item starts at 10 + 8 = 18. Both sit at the top of the row; the shorter one
        // is neither centred nor stretched to the 30 of its neighbour.
        QTest::newRow("row height is the tallest") << QList{QSizeF(10, 10), QSizeF(10, 30)} << 0.0 << QSizeF(600, 30)
                                                   << QList{QRectF(0, 0, 10, 10), QRectF(18, 0, 10, 30)};
    }
    void flowLayout()
    {
        QFETCH(QList<QSizeF>, items);
        QFETCH(double, width);
        QFETCH(QSizeF, size);
        QFETCH(QList<QRectF>, frames);
        // A width of 0 in the table means that none was proposed. It has to become nullopt, since
        // 0.0 would be a real width with no room in it.
        const auto result =
            SettingsRules::flowLayout(items, 8, width > 0 ? std::optional<double>(width) : std::nullopt);
        QCOMPARE(result.size, size);
        QCOMPARE(result.frames, frames);
    }

    void previewSize_data()
    {
        // The sizes follow from a box of 156 by 80 that leaves 148 by 72 for the tag. The ratio is
        // height over width: for 40 x 30 it is 0.75, and 72 / 0.75 gives the width of 96.
        QTest::addColumn<double>("tagWidth");
        QTest::addColumn<double>("tagHeight");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("40 x 30") << 40.0 << 30.0 << QSizeF(96, 72);
        QTest::newRow("60 x 40") << 60.0 << 40.0 << QSizeF(108, 72);
        QTest::newRow("40 x 20") << 40.0 << 20.0 << QSizeF(144, 72);
        // The true ratio of 0.2 is raised to 0.28. At the full height of 72 the tag would be about
        // 257 wide, so the width of 148 sets the limit and the height becomes 148 x 0.28 = 41.44.
        QTest::newRow("50 x 10, ratio raised to 0.28") << 50.0 << 10.0 << QSizeF(148, 41.44);
        // The true ratio of 1.5 is lowered to 0.78, so a tall tag does not shrink to a narrow
        // strip: 72 / 0.78 is about 92.3 wide, where 1.5 would give 48.
        QTest::newRow("40 x 60, ratio lowered to 0.78") << 40.0 << 60.0 << QSizeF(72 / 0.78, 72);
        // A width of 0.5 is counted as 1, which makes the ratio 0.6 and the width 72 / 0.6 = 120.
        // With the real width it would have been 1.2.
        QTest::newRow("width below 1 takes the height as ratio") << 0.5 << 0.6 << QSizeF(120, 72);
    }
    void previewSize()
    {
        QFETCH(double, tagWidth);
        QFETCH(double, tagHeight);
        QFETCH(QSizeF, size);
        TagLayout layout;
        layout.tagWidth = tagWidth;
        layout.tagHeight = tagHeight;
        const QSizeF got = SettingsRules::tagPreviewSize(layout, 156, 80);
        // Compared with a tolerance, because results such as 72 / 0.78 have no exact binary value.
        QVERIFY2(qAbs(got.width() - size.width()) < 0.01 && qAbs(got.height() - size.height()) < 0.01,
                 qPrintable(u"%1 x %2"_s.arg(got.width()).arg(got.height())));
    }

    void postageStepper_data()
    {
        // Each entry of the second column is the value after one more step down, so a row also
        // shows what further steps at the floor do.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("downs");
        // A step is 1. From 0.5 it would lead to -0.5, so the value stops at 0 and stays there on
        // the next step.
        QTest::newRow("fractions kept, floor at 0") << u"2.5"_s << QStringList{u"1.5"_s, u"0.5"_s, u"0"_s, u"0"_s};
        // A double holds about 16 digits, so a step computed in one would be lost here. With
        // decimal arithmetic just the last digit changes, from 8 to 7.
        QTest::newRow("38 digits stay exact")
            << u"12345678901234567890123456789012345678"_s << QStringList{u"12345678901234567890123456789012345677"_s};
    }
    void postageStepper()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, downs);
        Decimal value = *Decimal::fromText(start);
        // A step up and one down again must give back the very same value. It is checked on the
        // start value, before the loop, where the floor at 0 plays no part.
        QCOMPARE(SettingsRules::postageDown(SettingsRules::postageUp(value)), value);
        for (const QString &expected : downs) {
            value = SettingsRules::postageDown(value);
            QCOMPARE(value.toString(), expected);
        }
    }

    void sharedResourceReport_data()
    {
        // Just one of status and error is filled in a row. An error still begins with what
        // succeeded, so the user learns that the deletion itself went through and only the
        // refreshing did not.
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("both") << true << true << u"标签模板已删除"_s << u""_s;
        QTest::newRow("room failed") << true << false << u""_s << u"标签模板已删除，但当前直播间配置回读失败，请点击刷新重试"_s;
        QTest::newRow("list failed") << false << true << u""_s << u"标签模板已删除，但标签模板列表刷新失败，请点击刷新重试"_s;
        QTest::newRow("both failed") << false << false << u""_s
                                     << u"标签模板已删除，但标签模板列表和当前直播间配置刷新失败，请点击刷新重试"_s;
    }
    void sharedResourceReport()
    {
        QFETCH(bool, listed);
        QFETCH(bool, room);
        QFETCH(QString, status);
        QFETCH(QString, error);
        const auto report = SettingsRules::sharedResourceReport(u"标签模板已删除"_s, u"标签模板"_s, listed, room);
        QCOMPARE(report.status, status);
        QCOMPARE(report.error, error);
    }

    // ---- load ----

    // Eight requests strictly one after another; the optional four fail without a word.
    void loadIsSequentialAndOptionalReadsFailQuietly()
    {
        // A script holds a change to run, an answer and a delay in milliseconds. With nullopt the
        // path answers as usual, here 150 ms late, and a path ending in a slash also matches the
        // id that follows it.
        m_backend.scriptCall("/app/cvUserRoom/queryRoomsByUserId/", {{}, std::nullopt, 150});
        m_backend.scriptCall("/app/cvSortSetting/getCvSortSetting", {{}, failure(), 0});
        m_backend.scriptCall("/app/cvBlackUserSetting/getCvBlackUserSetting/", {{}, failure(), 0});
        // One option list is answered with success but empty and the other fails. Both must end in
        // the built-in lists counted below.
        m_backend.scriptCall("/common/enum/tagElement", {{}, FakeBackend::ok(QJsonArray()), 0});
        m_backend.scriptCall("/common/enum/danmuElement", {{}, failure(), 0});
        makeModel();
        waitForTask(m_model->load(false));
        QVERIFY(m_model->hasLoaded());
        QVERIFY(errors().isEmpty());
        // Ten paths are expected: the eight reads of the load, then the configuration of the room
        // selected and the detail of the first comment template. The filter leaves out the tag
        // editor's own request, because its place in the order is not part of what is tested.
        const auto requests = m_backend.requests();
        // The tag editor then opens the first template's detail on its own.
        QCOMPARE(FakeBackend::servicePaths(requests).filter(QRegularExpression(u"^(?!/app/cvTagTemplate/getCvTagTemplate/)"_s)),
                 (QStringList{u"/app/cvUserRoom/queryRoomsByUserId/10001"_s, u"/app/cvTagTemplate/getCvTagTemplatePage"_s,
                              u"/app/danmuTemplate/getCvDanmuTemplate"_s, u"/app/cvDanmuMapping/getCvDanmuMappingPage"_s,
                              u"/app/cvSortSetting/getCvSortSetting"_s, u"/app/cvBlackUserSetting/getCvBlackUserSetting/10001"_s,
                              u"/common/enum/tagElement"_s, u"/common/enum/danmuElement"_s,
                              u"/app/cvLiveTag/getUserRoomPostage/room-tt"_s,
                              u"/app/danmuTemplate/getCvDanmuTemplateById/dt-1"_s}));
        // The second request went out only after the delayed first one was answered.
        QVERIFY(requests.at(1).arrivedAtMs - requests.at(0).arrivedAtMs >= 150);
        // The failed reads leave the page's values; empty option lists fall back to the built-in ones.
        QCOMPARE(m_model->shelfRanges().size(), 1);
        QCOMPARE(m_model->shelfRanges().first().code, u"1"_s);
        // The backend holds level 3 and two shelves, as sortAndBlacklistSaves shows. Level 1 and a
        // single shelf therefore prove that the values come from the page itself and not from an
        // answer.
        QCOMPARE(m_model->blackLevel(), 1);
        QCOMPARE(m_model->tagFields().size(), 10);
        QCOMPARE(m_model->commentFields().size(), 3);
        QCOMPARE(m_model->selectedRoomId(), u"room-tt"_s);
        QCOMPARE(m_model->loadedRoomSettingId(), u"room-tt"_s);
        // Saving what the failed reads left would overwrite the merchant's settings: refused.
        waitForTask(m_model->saveSortSetting());
        // Refused separately from the shelf settings: each of the two kinds has its own message
        // and must have been read before it may be written.
        waitForTask(m_model->saveBlacklist());
        QCOMPARE(errors(), (QStringList{u"error:"_s + SettingsViewModel::sortNotLoadedMessage,
                                        u"error:"_s + SettingsViewModel::blacklistNotLoadedMessage}));
        QVERIFY(m_backend.requestsTo("/app/cvSortSetting/updateCvSortSetting").isEmpty());
        QVERIFY(m_backend.requestsTo("/app/cvBlackUserSetting/updateCvBlackUserSetting").isEmpty());
    }

    // The comment template list is one of the required reads. Its failure is reported with the
    // service's own message after the colon, loading ends, and the room configuration cannot be
    // saved because the resources are incomplete.
    void requiredReadFailureIsReported()
    {
        m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplate", {{}, failure(u"模板服务异常"_s), 0});
        makeModel();
        waitForTask(m_model->load(false));
        QCOMPARE(errors(), QStringList{u"error:直播间配置资源加载失败，请刷新重试：模板服务异常"_s});
        QVERIFY(!m_model->hasLoaded());
        QVERIFY(!m_model->isLoading());
        QVERIFY(!m_model->authoritativeResourceState().isComplete());
        QVERIFY(!m_model->canSaveRoomConfiguration());
    }

    // Every page is read, so a room bound to the 101st template can be saved.
    void everyTemplatePageIsRead()
    {
        QJsonArray templates;
        for (int i = 1; i <= 150; ++i)
            templates.append(tagTemplate(u"tpl-p"_s + QString::number(i)));
        m_backend.state().insert(u"tagTemplates"_s, templates);
        // Values taken out of a QJsonObject are copies. The changed setting has to be put back
        // into the settings, and those back into the backend's state, or the load would still see
        // the old template.
        QJsonObject settings = m_backend.state().value(u"roomSettings"_s).toObject();
        QJsonObject setting = settings.value(u"room-tt"_s).toObject();
        setting.insert(u"templateId"_s, u"tpl-p120"_s);
        settings.insert(u"room-tt"_s, setting);
        m_backend.state().insert(u"roomSettings"_s, settings);
        loaded();
        QCOMPARE(m_model->tagTemplates().size(), 150);
        QCOMPARE(m_model->selectedRoomTemplateId(), u"tpl-p120"_s);
        // Had the reading stopped early, the bound template number 120 would be missing from the
        // list and the save refused as if it had been deleted.
        waitForTask(m_model->saveRoom());
        QCOMPARE(m_toasts, QStringList{u"success:直播间配置已保存"_s});
    }

    // A page that repeats the last one ends the reading instead of looping.
    void aRepeatedPageEndsTheReading()
    {
        QJsonArray templates;
        for (int i = 1; i <= 100; ++i)
            templates.append(tagTemplate(u"tpl-r"_s + QString::number(i)));
        m_backend.state().insert(u"tagTemplates"_s, templates);
        // An empty script spends the first call on the path's usual answer, so that the repeated
        // list queued next meets the second call.
        m_backend.scriptCall("/app/cvTagTemplate/getCvTagTemplatePage", {});
        m_backend.scriptCall("/app/cvTagTemplate/getCvTagTemplatePage",
                             {{}, FakeBackend::ok(QJsonObject{{u"list"_s, templates}}), 0});
        loaded();
        // The repeated entries are not added again either: 100 templates, not 200.
        QCOMPARE(m_model->tagTemplates().size(), 100);
    }

    // The first load is held up at its first request while the forced one runs through. When its
    // late answer comes it may not change the result, leave the loading flag set or report an
    // error.
    void aForcedLoadSupersedesTheRunningOne()
    {
        makeModel();
        m_backend.scriptCall("/app/cvUserRoom/queryRoomsByUserId/", {{}, std::nullopt, 300});
        auto first = m_model->load(false);
        // The coroutine runs up to its first wait right in the call, so the flag is set before
        // anything is awaited.
        QVERIFY(m_model->isLoading());
        waitForTask(m_model->load(true));
        // The overtaken load is awaited as well, so that its late part has run before the checks.
        // A task can be moved but not copied, hence the move.
        waitForTask(std::move(first));
        QVERIFY(m_model->hasLoaded());
        QVERIFY(!m_model->isLoading());
        QVERIFY(errors().isEmpty());
    }

    // An answer for the account before a switch is dropped; the new account's load clears it all.
    void anAccountSwitchDropsTheOldLoad()
    {
        makeModel();
        // The delay leaves time to switch the account while the request is out, so the answer
        // arrives for a user who is no longer the current one.
        m_backend.scriptCall("/app/cvUserRoom/queryRoomsByUserId/", {{}, std::nullopt, 200});
        auto first = m_model->load(false);
        switchAccount(u"20002"_s);
        waitForTask(std::move(first));
        QVERIFY(m_model->rooms().isEmpty());
        QVERIFY(!m_model->hasLoaded());
        QVERIFY(errors().isEmpty());
        waitForTask(m_model->load(false));
        // The id kept with the data must be that of the new account, since the later saves compare
        // it with the current user.
        QCOMPARE(m_model->settingsDataUserId(), u"20002"_s);
        QVERIFY(m_model->hasLoaded());
        // The blacklist goes out for the account as it is read, trimmed.
        switchAccount(u" 20002\n"_s);
        // " 20002\n" counts as the account the data was loaded for, so the save is not refused,
        // and the body carries the id without the white space.
        waitForTask(m_model->saveBlacklist());
        const auto saves = m_backend.requestsTo("/app/cvBlackUserSetting/updateCvBlackUserSetting");
        QCOMPARE(saves.size(), 1);
        QCOMPARE(bodyOf(saves.first()).value(u"userId"_s).toString(), u"20002"_s);
    }

    // Loads for an account, signs out and loads again. The second load has no user to ask for: it
    // reports that, and the rooms and the owner's id from the first must not remain on the page.
    void signedOutLoadClearsEverything()
    {
        loaded();
        waitForTask(m_app->logout());
        waitForTask(m_model->load(false));
        QCOMPARE(errors(), QStringList{u"error:登录信息已失效，请重新登录"_s});
        QVERIFY(m_model->rooms().isEmpty());
        QVERIFY(m_model->settingsDataUserId().isEmpty());
    }

    // ---- rooms ----

    void roomSettingIdLists_data()
    {
        // The ids may come as a list, as a comma-separated text or as both, and the rows settle
        // which of them counts. A missing print mode is read as 1.
        QTest::addColumn<QJsonObject>("setting");
        QTest::addColumn<QStringList>("commentFormat");
        QTest::addColumn<QStringList>("mappings");
        QTest::addColumn<int>("speed");
        // " d1 " is trimmed and then repeats d1, while "None" and the blank are left out, so a
        // single id remains. Print mode 5 is not a known one and becomes 1.
        QTest::newRow("list with repeats, none and blanks")
            << QJsonObject{{u"danmuTemplateIds"_s, QJsonArray{u"d1"_s, u" d1 "_s, u"None"_s, u""_s}}, {u"printMode"_s, 5}}
            << QStringList{u"d1"_s} << QStringList{} << 1;
        QTest::newRow("empty list falls back to the text")
            << QJsonObject{{u"danmuTemplateIds"_s, QJsonArray{}}, {u"danmuTemplate"_s, u"d1,d2"_s}, {u"printMode"_s, 0}}
            << QStringList{u"d1"_s, u"d2"_s} << QStringList{} << 0;
        // A text with a single id does not outweigh the list, so m2 and m3 are taken and m1 is
        // not.
        QTest::newRow("one mapping in the text yields to the list")
            << QJsonObject{{u"danmuMapping"_s, u"m1"_s}, {u"danmuMappingIds"_s, QJsonArray{u"m2"_s, u"m3"_s}}}
            << QStringList{} << QStringList{u"m2"_s, u"m3"_s} << 1;
        // With two ids the text wins over the list, and the space after its comma is trimmed away.
        QTest::newRow("two mappings in the text win")
            << QJsonObject{{u"danmuMapping"_s, u"m1, m2"_s}, {u"danmuMappingIds"_s, QJsonArray{u"m3"_s}}, {u"printMode"_s, 2}}
            << QStringList{} << QStringList{u"m1"_s, u"m2"_s} << 2;
    }
    void roomSettingIdLists()
    {
        QFETCH(QJsonObject, setting);
        QFETCH(QStringList, commentFormat);
        QFETCH(QStringList, mappings);
        QFETCH(int, speed);
        // The rows leave out the id and the template, so they are added here: the answer has to be
        // for the room asked about and name a listed template, leaving the lists as the thing
        // under test.
        setting.insert(u"id"_s, u"room-tt"_s);
        setting.insert(u"templateId"_s, u"tpl-1"_s);
        QJsonObject settings = m_backend.state().value(u"roomSettings"_s).toObject();
        settings.insert(u"room-tt"_s, setting);
        m_backend.state().insert(u"roomSettings"_s, settings);
        loaded();
        QCOMPARE(m_model->selectedRoomCommentIds(), commentFormat);
        QCOMPARE(m_model->selectedRoomMappingIds(), mappings);
        QCOMPARE(int(m_model->roomPrintSpeedMode()), speed);
        // No row has a postage or an update time. Their absence must read as zero and as an empty
        // text and not stop the room from loading.
        QVERIFY(m_model->firstOrderPostage().isZero());
        QVERIFY(m_model->loadedRoomSettingUpdatedTime().isEmpty());
    }

    void selectionRaces_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("a later selection wins") << u"later"_s;
        QTest::newRow("an answer for another room is refused") << u"otherRoom"_s;
        QTest::newRow("an answer without id is taken") << u"noId"_s;
        QTest::newRow("another account's data refuses") << u"account"_s;
    }
    // Starts with room-tt already selected by the load, so the effect of a refused selection can
    // be told from that of one that was taken.
    void selectionRaces()
    {
        QFETCH(QString, case_);
        loaded();
        const RoomListItem tiktok = m_model->rooms().at(0);
        RoomListItem shopee = *std::find_if(m_model->rooms().begin(), m_model->rooms().end(),
                                            [](const RoomListItem &r) { return r.id == u"room-sp"_s; });
        if (case_ == u"later") {
            // The TikTok answer is held back 300 ms, so the later selection of the Shopee room is
            // answered first.
            m_backend.scriptCall("/app/cvLiveTag/getUserRoomPostage/room-tt", {{}, std::nullopt, 300});
            auto first = m_model->selectRoom(tiktok, true);
            auto second = m_model->selectRoom(shopee, true);
            QVERIFY(m_model->isLoadingRoomSetting());
            QVERIFY(waitForTask(std::move(second)));
            // The overtaken selection returns false once its answer arrives, and the checks after
            // it show that the late answer changed neither the selection nor the editor.
            QVERIFY(!waitForTask(std::move(first)));
            QCOMPARE(m_model->selectedRoomId(), u"room-sp"_s);
            QCOMPARE(m_model->loadedRoomSettingId(), u"room-sp"_s);
            QVERIFY(!m_model->isLoadingRoomSetting());
        } else if (case_ == u"otherRoom") {
            m_backend.scriptCall("/app/cvLiveTag/getUserRoomPostage/room-sp",
                                 {{}, FakeBackend::ok(QJsonObject{{u"id"_s, u"room-tt"_s}, {u"templateId"_s, u"tpl-1"_s}}), 0});
            // The answer names room-tt though room-sp was asked for. Showing it would let a save
            // write one room's settings into another, so the editor stays without a template and
            // saving is refused until a configuration has loaded.
            QVERIFY(!waitForTask(m_model->selectRoom(shopee, true)));
            QCOMPARE(errors(), QStringList{u"error:服务端返回了其他直播间的配置，请重试"_s});
            QVERIFY(m_model->selectedRoomTemplateId().isEmpty());
            waitForTask(m_model->saveRoom());
            QCOMPARE(errors().last(), u"error:直播间配置尚未加载完成，请稍后重试"_s);
        } else if (case_ == u"noId") {
            m_backend.scriptCall("/app/cvLiveTag/getUserRoomPostage/room-sp",
                                 {{}, FakeBackend::ok(QJsonObject{{u"templateId"_s, u"tpl-1"_s}}), 0});
            QVERIFY(waitForTask(m_model->selectRoom(shopee, true)));
            QCOMPARE(m_model->selectedRoomTemplateId(), u"tpl-1"_s);
        } else {
            switchAccount(u"20002"_s);
            // The listed rooms belong to 10001 while the current user is 20002. The selection is
            // refused without touching the old one.
            QVERIFY(!waitForTask(m_model->selectRoom(shopee, true)));
            QCOMPARE(m_model->selectedRoomId(), u"room-tt"_s);
        }
    }

    void theSaveBodyAndTheOutcomes_data()
    {
        // After a save the model reads the configuration again whatever the answer was, so a toast
        // tells two things: how the save went and whether the page now shows the service's data. A
        // conflict counts as such both as an HTTP status and as a code in the body.
        QTest::addColumn<QString>("answer"); // ok, http409, business409, other
        QTest::addColumn<bool>("rereadFails");
        QTest::addColumn<QString>("toast");
        QTest::newRow("saved") << u"ok"_s << false << u"success:直播间配置已保存"_s;
        QTest::newRow("saved, re-read failed") << u"ok"_s << true << u"error:直播间配置已保存，但最新配置回读失败，请点击刷新重试"_s;
        QTest::newRow("http conflict") << u"http409"_s << false
                                       << u"error:直播间配置已被其他客户端更新，已刷新为最新数据，请重新确认后保存"_s;
        QTest::newRow("business conflict, re-read failed")
            << u"business409"_s << true << u"error:直播间配置已被其他客户端更新，但最新数据回读失败，请点击刷新后重试"_s;
        QTest::newRow("other failure") << u"other"_s << false << u"error:保存失败：磁盘已满；已重新读取服务端配置"_s;
        QTest::newRow("other failure, re-read failed")
            << u"other"_s << true << u"error:保存失败：磁盘已满；服务端配置回读也失败，请点击刷新重试"_s;
    }
    void theSaveBodyAndTheOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, rereadFails);
        QFETCH(QString, toast);
        loaded();
        // These edits differ from what was loaded and give the comment templates in the order
        // dt-2, dt-1, so the body shows that the edited values go out and that the chosen order is
        // kept.
        m_model->setSelectedRoomMappingIds({u"map-1"_s, u"map-2"_s});
        m_model->setSelectedRoomCommentIds({u"dt-2"_s, u"dt-1"_s});
        m_model->setFirstOrderPostage(*Decimal::fromText(u"-3"_s));
        m_model->choosePrintSpeed(0);
        if (answer == u"http409")
            m_backend.scriptCall("/app/cvUserRoom/updateCvUserRoomPostage",
                                 {{}, FakeBackend::fail(409, u"冲突"_s, {}, 409), 0});
        else if (answer == u"business409")
            m_backend.scriptCall("/app/cvUserRoom/updateCvUserRoomPostage", {{}, FakeBackend::fail(409, u"冲突"_s), 0});
        else if (answer == u"other")
            m_backend.scriptCall("/app/cvUserRoom/updateCvUserRoomPostage", {{}, FakeBackend::fail(500, u"磁盘已满"_s), 0});
        // Queued after loaded(), so the load does not use it up and it meets the read that follows
        // the save.
        if (rereadFails)
            m_backend.scriptCall("/app/cvLiveTag/getUserRoomPostage/room-tt", {{}, failure(), 0});
        waitForTask(m_model->saveRoom());
        const auto saves = m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage");
        // One request also in the conflict rows: the model does not send a refused save again by
        // itself.
        QCOMPARE(saves.size(), 1);
        // The postage goes out as a number written from its digits; a negative one as 0.
        QVERIFY(saves.first().body.contains("\"firstOrderPostage\":0"));
        const QJsonObject body = bodyOf(saves.first());
        QCOMPARE(body.value(u"id"_s).toString(), u"room-tt"_s);
        // The update time that came with the loaded record is sent back as it was.
        QCOMPARE(body.value(u"updatedTime"_s).toString(), u"2026-01-01 00:00:00"_s);
        QCOMPARE(body.value(u"danmuMapping"_s).toString(), u"map-1,map-2"_s);
        QCOMPARE(body.value(u"danmuTemplate"_s).toString(), u"dt-2,dt-1"_s);
        QCOMPARE(body.value(u"templateId"_s).toString(), u"tpl-1"_s);
        // The template's layout goes along with its id, and it must be the service's string
        // unchanged, not one written anew from parsed data.
        QCOMPARE(body.value(u"templateLayout"_s).toString(),
                 m_fixture.value(u"tagTemplates"_s).toArray().at(0).toObject().value(u"templateLayout"_s).toString());
        // The default of -1 matters: with a plain toInt() a missing print mode would also read as
        // 0 and pass.
        QCOMPARE(body.value(u"printMode"_s).toInt(-1), 0);
        QCOMPARE(m_toasts.last(), toast);
        // The notice goes out once in each of the rows, failures included, so listeners read the
        // room again even when the save was refused.
        QCOMPARE(m_invalidations, QList{RoomConfigurationInvalidation::room(u"room-tt"_s)});
        QVERIFY(!m_model->isSavingRoomConfiguration());
        QVERIFY(!m_model->isConfigurationMutationInFlight());
        if (!rereadFails) {
            // The editor shows the server's record again, with its newest update time.
            QCOMPARE(m_model->loadedRoomSettingId(), u"room-tt"_s);
            if (answer == u"ok")
                QCOMPARE(m_model->loadedRoomSettingUpdatedTime(), u"2026-01-01 00:00:01"_s);
        }
    }

    void theSaveChecks()
    {
        QJsonArray templates = m_backend.state().value(u"tagTemplates"_s).toArray();
        // Listed, but without a layout. That gives the message about incomplete data, unlike a
        // template missing from the list, which counts as deleted.
        templates.append(QJsonObject{{u"id"_s, u"tpl-blank"_s}, {u"templateName"_s, u"空"_s}, {u"userId"_s, u"10001"_s}});
        m_backend.state().insert(u"tagTemplates"_s, templates);
        loaded();
        m_model->setSelectedRoomTemplateId({});
        waitForTask(m_model->saveRoom());
        // A template no longer listed was deleted: the room needs another, not a refresh.
        m_model->setSelectedRoomTemplateId(u"gone"_s);
        waitForTask(m_model->saveRoom());
        m_model->setSelectedRoomTemplateId(u"tpl-blank"_s);
        waitForTask(m_model->saveRoom());
        m_model->setSelectedRoomTemplateId(u"tpl-1"_s);
        // Takes the guard the way a running change would and does not give it back, so a save with
        // a valid template is turned away as busy.
        QVERIFY(m_model->beginSharedResourceMutation());
        waitForTask(m_model->saveRoom());
        QCOMPARE(errors(), (QStringList{u"error:请选择标签模板"_s, u"error:此直播间绑定的标签模板已被删除，请另选模板"_s,
                                        u"error:标签模板数据不完整，请刷新后重试"_s, u"error:另一项配置操作正在进行，请稍候"_s}));
        switchAccount(u"20002"_s);
        waitForTask(m_model->saveRoom());
        QCOMPARE(errors().last(), u"error:账号状态已变化，请刷新后重试"_s);
        // Once the account no longer matches, the loaded resources stop counting as authoritative,
        // and a new load is needed before anything can be saved.
        QVERIFY(!m_model->authoritativeResourceState().roomsLoaded);
        // Five saves were tried above and none reached the service, so the checks come before the
        // request.
        QVERIFY(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").isEmpty());
    }

    // Two quick clicks send one request; a Facebook room with a user-name element says so.
    void oneSaveAtATimeAndTheFacebookNote()
    {
        QJsonArray rooms = m_backend.state().value(u"rooms"_s).toArray();
        rooms.append(QJsonObject{{u"id"_s, u"room-fb"_s}, {u"roomName"_s, u"FB"_s}, {u"liveType"_s, u"7"_s}});
        m_backend.state().insert(u"rooms"_s, rooms);
        QJsonArray templates = m_backend.state().value(u"tagTemplates"_s).toArray();
        templates.append(QJsonObject{{u"id"_s, u"tpl-user"_s}, {u"templateName"_s, u"用户名"_s}, {u"templateLayout"_s, kUsernameLayout}});
        m_backend.state().insert(u"tagTemplates"_s, templates);
        QJsonObject settings = m_backend.state().value(u"roomSettings"_s).toObject();
        // This record has no update time, which the last check of the test depends on.
        settings.insert(u"room-fb"_s, QJsonObject{{u"id"_s, u"room-fb"_s}, {u"templateId"_s, u"tpl-user"_s}});
        m_backend.state().insert(u"roomSettings"_s, settings);
        loaded();
        // Choosing the platform also selects its room, so the Facebook room's configuration is
        // loaded and its template examined by the time this returns.
        waitForTask(m_model->setRoomPlatform(u"7"_s));
        QCOMPARE(m_model->selectedRoomId(), u"room-fb"_s);
        QVERIFY(m_model->facebookRoomTemplateWarning());
        // The first save runs until its request is out, and the second starts before anything is
        // awaited. It must find the first in progress and send nothing.
        auto first = m_model->saveRoom();
        auto second = m_model->saveRoom();
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size(), 1);
        // The note takes the place of the usual success text and keeps the success kind, because
        // the save did work.
        QCOMPARE(m_toasts.last(), u"success:Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。"_s);
        // A save without an update time sends none.
        QVERIFY(!bodyOf(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").first()).contains(u"updatedTime"_s));
    }

    // Adds a second TikTok room, so that a room of the same platform is left to move on to when
    // the selected one is deleted.
    void deletingTheSelectedRoomSelectsTheNext()
    {
        QJsonArray rooms = m_backend.state().value(u"rooms"_s).toArray();
        rooms.append(QJsonObject{{u"id"_s, u"room-tt2"_s}, {u"roomName"_s, u"TikTok 二"_s}, {u"liveType"_s, u"0"_s}});
        m_backend.state().insert(u"rooms"_s, rooms);
        QJsonObject settings = m_backend.state().value(u"roomSettings"_s).toObject();
        settings.insert(u"room-tt2"_s, QJsonObject{{u"id"_s, u"room-tt2"_s}});
        m_backend.state().insert(u"roomSettings"_s, settings);
        loaded();
        // Read after the load, so that the step of exactly 1 below belongs to the deletion.
        const qint64 revision = m_app->roomListRevision();
        waitForTask(m_model->deleteRoom(u"room-tt"_s));
        QCOMPARE(m_app->lastDeletedRoomId, u"room-tt"_s);
        QCOMPARE(m_app->roomListRevision(), revision + 1);
        QCOMPARE(m_toasts.first(), u"success:直播间已删除"_s);
        QCOMPARE(m_model->selectedRoomId(), u"room-tt2"_s);
        // A deletion is made known through the application's room list revision and not through a
        // configuration notice.
        QVERIFY(m_invalidations.isEmpty());
    }

    // ---- deleting a tag template ----

    // The delete question says which rooms use the template, as the service's rooms hold it when
    // asked: named (at most five, the rest counted), a nameless room in the merchant's language,
    // and what could not be read. A template no room uses gets the plain question.
    void deleteQuestionNamesTheRoomsUsingTheTemplate_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("extraRooms");      // more rooms bound to the template
        QTest::addColumn<bool>("namelessRoom");   // one more, without name or number, bound to it
        QTest::addColumn<bool>("unreadableRoom"); // one more whose configuration cannot be read
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<QString>("english");
        // Expected messages are put together from these parts. Template and room names stay as the
        // merchant wrote them, while the words around them are English.
        const QString asked = u"“模板 tpl-9” cannot be restored once deleted. Continue?"_s;
        const QString heading = u"These rooms use this template; after deleting, choose another tag template for them:"_s;
        QTest::newRow("bound to two rooms")
            << u"tpl-1"_s << 0 << false << false << false
            << (u"“标准标签” cannot be restored once deleted. Continue?\n"_s + heading
                + u"\n  • TikTok 主播间\n  • Facebook 主页"_s);
        QTest::newRow("bound to one, named by its other name")
            << u"tpl-2"_s << 0 << false << false << false
            << (u"“小标签” cannot be restored once deleted. Continue?\n"_s + heading + u"\n  • Shopee 店铺"_s);
        QTest::newRow("unbound") << u"tpl-9"_s << 0 << false << false << false << asked;
        QTest::newRow("a nameless room") << u"tpl-9"_s << 0 << true << false << false
                                         << (asked + u'\n' + heading + u"\n  • Live room"_s);
        // Seven rooms use the template and five are named, so the last line counts 7 - 5 = 2.
        QTest::newRow("seven rooms: five named, two counted")
            << u"tpl-9"_s << 7 << false << false << false
            << (asked + u'\n' + heading
                + u"\n  • 房间 1\n  • 房间 2\n  • 房间 3\n  • 房间 4\n  • 房间 5\nand 2 more"_s);
        // The room that cannot be read is counted but not named, as it is not known to use the
        // template. It must not be passed over in silence either.
        QTest::newRow("a room unread") << u"tpl-9"_s << 1 << false << true << false
                                       << (asked + u'\n' + heading
                                           + u"\n  • 房间 1\nRooms not checked for this template: 1"_s);
        // Without the room list nothing can be said about single rooms, so one sentence saying so
        // replaces the list, and deleting stays possible.
        QTest::newRow("room list unread")
            << u"tpl-1"_s << 0 << false << false << true
            << u"“标准标签” cannot be restored once deleted. Continue?\n"
               u"The room list could not be read, so which rooms use this template is unknown"_s;
    }
    void deleteQuestionNamesTheRoomsUsingTheTemplate()
    {
        QFETCH(QString, id);
        QFETCH(int, extraRooms);
        QFETCH(bool, namelessRoom);
        QFETCH(bool, unreadableRoom);
        QFETCH(bool, listFails);
        QFETCH(QString, english);
        QJsonArray templates = m_backend.state().value(u"tagTemplates"_s).toArray();
        templates.append(tagTemplate(u"tpl-9"_s));
        m_backend.state().insert(u"tagTemplates"_s, templates);
        QJsonArray rooms = m_backend.state().value(u"rooms"_s).toArray();
        QJsonObject settings = m_backend.state().value(u"roomSettings"_s).toObject();
        // Adds a TikTok room to the list and, when readable, a configuration that binds it to the
        // template under test. Both go into local copies that have to be written back to the
        // backend before loaded() reads them.
        const auto addRoom = [&](const QString &roomId, const QJsonObject &fields, bool readable) {
            QJsonObject item = fields;
            item.insert(u"id"_s, roomId);
            item.insert(u"liveType"_s, u"0"_s);
            rooms.append(item);
            // Leaving out the configuration is what makes the room unreadable: it is listed, but
            // the backend holds no settings for it.
            if (readable)
                settings.insert(roomId, QJsonObject{{u"id"_s, roomId}, {u"templateId"_s, id},
                                                   {u"templateLayout"_s, tagTemplate(id).value(u"templateLayout"_s)}});
        };
        for (int i = 1; i <= extraRooms; ++i)
            addRoom(u"extra-%1"_s.arg(i), {{u"roomName"_s, u"房间 %1"_s.arg(i)}}, true);
        if (namelessRoom)
            addRoom(u"nameless"_s, {}, true);
        if (unreadableRoom)
            addRoom(u"unread"_s, {{u"roomName"_s, u"读不到"_s}}, false);
        m_backend.state().insert(u"rooms"_s, rooms);
        m_backend.state().insert(u"roomSettings"_s, settings);
        loaded();
        // Queued after the load, so the read that fails is the one made for the question.
        if (listFails)
            m_backend.scriptCall("/app/cvUserRoom/queryRoomsByUserId/", {{}, failure(), 0});

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        m_model->tagEditor()->confirmDelete(id);
        // Asked once the rooms are read, not before.
        QVERIFY(!ask.hasRequest());
        // confirmDelete() has returned, but its reads go on in the event loop, which this wait
        // keeps running until the question is there.
        QTRY_VERIFY_WITH_TIMEOUT(ask.hasRequest(), waitMs);
        QCOMPARE(ask.title(), u"删除标签模板"_s);
        QCOMPARE(LocalizationCatalog::shared().text(ask.message(), u"en"_s), english);
        // Nothing is deleted by asking; the answer deletes the template asked about.
        QVERIFY(m_backend.requestsTo("/app/cvTagTemplate/deleteCvTagTemplate/" + id.toUtf8()).isEmpty());
        ask.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.requestsTo("/app/cvTagTemplate/deleteCvTagTemplate/" + id.toUtf8()).size() == 1, waitMs);
        // Waits for the deletion's follow-up reads as well, so that cleanup() does not take the
        // model away in the middle of a change.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isConfigurationMutationInFlight(), waitMs);
    }

    // The room's settings say when its template is gone, and a save asks for another one rather
    // than calling the data incomplete.
    void aRoomWhoseTemplateWasDeletedIsTold()
    {
        loaded();
        // Reads the room afresh through a bare list item; its id is what the request needs.
        waitForTask(m_model->selectRoom(room(u"room-tt"_s, u"0"_s), true));
        QCOMPARE(m_model->selectedRoomTemplateId(), u"tpl-1"_s);
        QCOMPARE(m_model->selectedRoomTemplateNotice(), QString());
        waitForTask(m_model->deleteTagTemplate(u"tpl-1"_s));
        QCOMPARE(m_model->selectedRoomId(), u"room-tt"_s);
        // The dead id stays in the selection instead of being cleared. The notice depends on it,
        // since an empty selection would look like a room without a template.
        QCOMPARE(m_model->selectedRoomTemplateId(), u"tpl-1"_s);
        QCOMPARE(m_model->selectedRoomTemplateNotice(), u"此直播间绑定的标签模板已被删除，请另选模板"_s);
        QCOMPARE(LocalizationCatalog::shared().text(m_model->selectedRoomTemplateNotice(), u"en"_s),
                 u"This room's tag template was deleted. Choose another template"_s);
        // Drops the toast of the deletion, so that the list below holds just what the save
        // reports.
        m_toasts.clear();
        waitForTask(m_model->saveRoom());
        QCOMPARE(errors(), QStringList{u"error:此直播间绑定的标签模板已被删除，请另选模板"_s});
        QVERIFY(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").isEmpty());
        // Another template chosen: nothing more to say, and it saves.
        m_model->chooseTagTemplate(u"tpl-2"_s);
        // The notice is worked out from the current choice, so it goes away on choosing a listed
        // template, before any save.
        QCOMPARE(m_model->selectedRoomTemplateNotice(), QString());
        waitForTask(m_model->saveRoom());
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size(), 1);
    }

    // ---- the mutation guard ----

    void theGuardRefusesASecondChange()
    {
        loaded();
        // Holds the deletion open for 200 ms, during which the other change and the refresh are
        // tried.
        m_backend.scriptCall("/app/cvTagTemplate/deleteCvTagTemplate/", {{}, std::nullopt, 200});
        auto deletion = m_model->deleteTagTemplate(u"tpl-1"_s);
        // The guard is taken within the call itself, before the deletion first waits, so there is
        // no gap for a second change to slip into.
        QVERIFY(m_model->isConfigurationMutationInFlight());
        // A complete and valid group, so that the refusal can come from the guard alone and not
        // from validation.
        m_model->setMappingName(u"颜色2"_s);
        m_model->setMappingEntries({{u"e"_s, u"绿"_s, u"A3"_s}});
        waitForTask(m_model->saveMapping());
        QCOMPARE(errors(), QStringList{u"error:另一项配置操作正在进行，请稍候"_s});
        // A refresh meanwhile does nothing.
        waitForTask(m_model->load(true));
        waitForTask(std::move(deletion));
        QVERIFY(!m_model->isConfigurationMutationInFlight());
        QCOMPARE(m_toasts.last(), u"success:标签模板已删除"_s);
        QCOMPARE(m_invalidations, QList{RoomConfigurationInvalidation::sharedResources()});
        QVERIFY(m_backend.requestsTo("/app/cvDanmuMapping/addCvDanmuMapping").isEmpty());
        // The refresh sent no room request while the deletion was running, and it was not caught
        // up on afterwards either.
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/queryRoomsByUserId/10001").size(), 0);
    }

    void theGuardsFourReports_data()
    {
        // The deletion itself succeeds in all four rows. They differ in which of the two reads
        // after it fails, and so in how the report goes on after its first part.
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<bool>("roomFails");
        QTest::addColumn<QString>("toast");
        QTest::newRow("all re-read") << false << false << u"success:弹幕格式已删除"_s;
        QTest::newRow("room failed") << false << true << u"error:弹幕格式已删除，但当前直播间配置回读失败，请点击刷新重试"_s;
        QTest::newRow("list failed") << true << false << u"error:弹幕格式已删除，但弹幕格式列表刷新失败，请点击刷新重试"_s;
        QTest::newRow("both failed") << true << true
                                     << u"error:弹幕格式已删除，但弹幕格式列表和当前直播间配置刷新失败，请点击刷新重试"_s;
    }
    void theGuardsFourReports()
    {
        QFETCH(bool, listFails);
        QFETCH(bool, roomFails);
        QFETCH(QString, toast);
        loaded();
        if (listFails)
            m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplate", {{}, failure(), 0});
        // A failed list leaves the resources incomplete, so a selected room cannot be re-read
        // into the editor; without a selection the room part counts as done.
        if (listFails && !roomFails)
            m_model->resetRoomSelection();
        // The path stops before the room id, so the failure meets whichever room is read again
        // after the deletion.
        if (roomFails)
            m_backend.scriptCall("/app/cvLiveTag/getUserRoomPostage/", {{}, failure(), 0});
        waitForTask(m_model->deleteCommentTemplate(u"dt-2"_s));
        QCOMPARE(m_toasts, QStringList{toast});
        QCOMPARE(m_model->authoritativeResourceState().commentTemplatesLoaded, !listFails);
        // Either failure blocks saving: without the list the chosen ids cannot be checked, and
        // without the room's record the editor holds stale values.
        QCOMPARE(m_model->canSaveRoomConfiguration(), !listFails && !roomFails);
        QCOMPARE(m_invalidations, QList{RoomConfigurationInvalidation::sharedResources()});
    }

    // A change whose account went away reports nothing and leaves a later change's guard alone.
    void aSupersededChangeStaysSilent()
    {
        loaded();
        // The 200 ms give the account time to change, and the new account's load time to start,
        // while the deletion is out.
        m_backend.scriptCall("/app/cvDanmuMapping/deleteCvDanmuMapping/", {{}, std::nullopt, 200});
        auto deletion = m_model->deleteMapping(u"map-1"_s);
        switchAccount(u"20002"_s);
        waitForTask(m_model->load(false));
        // Succeeds only if the old change no longer holds the guard, so the switch and the new
        // load must have released it.
        const auto generation = m_model->beginSharedResourceMutation();
        QVERIFY(generation);
        waitForTask(std::move(deletion));
        // The old deletion has ended by now, and its clean-up must not free the guard, which
        // belongs to the later generation.
        QVERIFY(m_model->isConfigurationMutationInFlight());
        QVERIFY(errors().isEmpty());
        QVERIFY(!m_toasts.contains(u"success:弹幕映射已删除"_s));
    }

    // ---- mappings, shelves, blacklist ----

    void mappingSaveAndDelete()
    {
        loaded();
        m_model->editMapping(std::nullopt);
        m_model->setMappingName(u" 尺码 "_s);
        // The second entry has no value and is dropped; the first loses the spaces round its text.
        // The body below therefore holds one entry, 大 with L.
        m_model->setMappingEntries({{u"e1"_s, u" 大 "_s, u"L"_s}, {u"e2"_s, u"中"_s, u""_s}});
        waitForTask(m_model->saveMapping());
        const auto adds = m_backend.requestsTo("/app/cvDanmuMapping/addCvDanmuMapping");
        QCOMPARE(adds.size(), 1);
        const QJsonObject body = bodyOf(adds.first());
        QCOMPARE(body.value(u"id"_s).toString(), u""_s);
        QCOMPARE(body.value(u"danmuMappingName"_s).toString(), u"尺码"_s);
        // The entries travel as JSON inside a string field, so they are parsed a second time.
        // Comparing them parsed keeps the order of keys out of it.
        QCOMPARE(QJsonDocument::fromJson(body.value(u"danmuMappingElement"_s).toString().toUtf8()).array(),
                 (QJsonArray{QJsonObject{{u"id"_s, u"e1"_s}, {u"text"_s, u"大"_s}, {u"value"_s, u"L"_s}}}));
        QCOMPARE(m_toasts.last(), u"success:弹幕映射已保存"_s);
        QCOMPARE(m_model->mappings().size(), 2);
        QVERIFY(m_model->editingMappingId().isEmpty());
        // After saving, the editor is back at a new group: no id and one row to type in.
        QCOMPARE(m_model->mappingEntries().size(), 1);

        // Editing one from the list goes to the update path with its id.
        m_model->editMapping(m_model->mappings().first());
        // The first listed group is map-1 from the seeded data. Having an id is what sends it to
        // the update path instead of the add path.
        m_model->setMappingName(u"颜色改"_s);
        waitForTask(m_model->saveMapping());
        QCOMPARE(bodyOf(m_backend.requestsTo("/app/cvDanmuMapping/updateCvDanmuMapping").first()).value(u"id"_s).toString(),
                 u"map-1"_s);

        // Deleting another group leaves the editor alone; deleting the edited one clears it.
        m_model->editMapping(m_model->mappings().at(1));
        // Kept before the deletion, because the backend gave the new group its id and the test
        // cannot know it beforehand.
        const QString editing = m_model->editingMappingId();
        waitForTask(m_model->deleteMapping(u"map-1"_s));
        QCOMPARE(m_model->editingMappingId(), editing);
        waitForTask(m_model->deleteMapping(editing));
        QVERIFY(m_model->editingMappingId().isEmpty());
        QCOMPARE(m_toasts.last(), u"success:弹幕映射已删除"_s);
        QVERIFY(m_model->mappings().isEmpty());
    }

    // A new group saved twice, the second time while the first is out: the later edit goes out in
    // turn as an update of the group the first save made, never as a second new group.
    void aNewGroupSavedAgainMeanwhileIsUpdatedNotAddedTwice()
    {
        loaded();
        m_model->editMapping(std::nullopt);
        m_model->setMappingName(u"款式"_s);
        m_model->setMappingEntries({{u"e1"_s, u"红"_s, u"R"_s}});
        // Long enough that the name can be changed and saved again before the backend has answered
        // with the new group.
        m_backend.scriptCall("/app/cvDanmuMapping/addCvDanmuMapping", {{}, std::nullopt, 800});
        auto first = m_model->saveMapping();
        QTRY_VERIFY(m_model->isConfigurationMutationInFlight());
        m_model->setMappingName(u"款式二"_s);
        waitForTask(m_model->saveMapping()); // returns at once: it goes out in turn
        QVERIFY(errors().isEmpty());
        // The first call also carries the save that was waiting, so once it ends both requests are
        // done and can be counted.
        waitForTask(std::move(first));
        QCOMPARE(m_backend.requestsTo("/app/cvDanmuMapping/addCvDanmuMapping").size(), 1);
        const auto updates = m_backend.requestsTo("/app/cvDanmuMapping/updateCvDanmuMapping");
        QCOMPARE(updates.size(), 1);
        QCOMPARE(bodyOf(updates.first()).value(u"danmuMappingName"_s).toString(), u"款式二"_s);
        QStringList names;
        for (const MappingGroup &group : m_model->mappings())
            names.append(group.name);
        QCOMPARE(names.count(u"款式二"_s), 1);
        QCOMPARE(names.count(u"款式"_s), 0);
        // The update must carry the id the service gave the group in answer to the first save,
        // found here through the list the model read again.
        QCOMPARE(bodyOf(updates.first()).value(u"id"_s).toString(),
                 std::find_if(m_model->mappings().cbegin(), m_model->mappings().cend(),
                              [](const MappingGroup &g) { return g.name == u"款式二"_s; })->id);
        QVERIFY(m_model->editingMappingId().isEmpty());
    }

    // A group listed without an id is shown, but addresses nothing: refused, its copy is not.
    void aGroupWithoutIdIsRefused()
    {
        QJsonArray mappings = m_backend.state().value(u"mappings"_s).toArray();
        mappings.append(QJsonObject{{u"danmuMappingName"_s, u"无编号"_s},
                                    {u"danmuMappingElement"_s, u"[{\"id\":\"1\",\"text\":\"甲\",\"value\":\"1\"}]"_s}});
        m_backend.state().insert(u"mappings"_s, mappings);
        loaded();
        QCOMPARE(m_model->mappings().size(), 2);
        // The service sent no id for this group, yet the model can tell it apart by the id it
        // holds for it, which isUnaddressableMapping() recognises.
        const MappingGroup orphan = m_model->mappings().last();
        QVERIFY(m_model->isUnaddressableMapping(orphan.id));
        m_model->editMapping(orphan);
        // Save, delete and bind would each need an id the service knows, so each is refused with
        // its own message.
        waitForTask(m_model->saveMapping());
        waitForTask(m_model->deleteMapping(orphan.id));
        m_model->toggleMapping(orphan.id);
        QCOMPARE(errors(), (QStringList{u"error:"_s + SettingsViewModel::mappingWithoutIdSaveMessage,
                                        u"error:"_s + SettingsViewModel::mappingWithoutIdDeleteMessage,
                                        u"error:"_s + SettingsViewModel::mappingWithoutIdBindMessage}));
        QVERIFY(!m_model->selectedRoomMappingIds().contains(orphan.id));
        // A copy is a new group and needs no id, so it goes out on the add path and keeps the
        // merchant's entries from being stuck in the orphan.
        m_model->copyMapping(orphan);
        QCOMPARE(m_model->mappingName(), AppText::fill(L10n::tr(u"{0} - 副本"_s), {u"无编号"_s}));
        waitForTask(m_model->saveMapping());
        QCOMPARE(m_backend.requestsTo("/app/cvDanmuMapping/addCvDanmuMapping").size(), 1);
        QVERIFY(m_backend.requestsTo("/app/cvDanmuMapping/updateCvDanmuMapping").isEmpty());
    }

    void sortAndBlacklistSaves()
    {
        loaded();
        QCOMPARE(m_model->shelfRanges().size(), 2);
        QVERIFY(m_model->refreshIndexNumber());
        QCOMPARE(m_model->blackLevel(), 3);
        // Two shelves are loaded, so the new row gets the code 3 and the index 2.
        m_model->addShelfRow();
        QCOMPARE(m_model->shelfRanges().last().code, u"3"_s);
        // The letter is dropped, while the full-width １ passes the filter. The setter returns the
        // text it kept, and the save after it is refused because that text is not an integer.
        QCOMPARE(m_model->setShelfStart(2, u"10１a"_s), u"10１"_s);
        waitForTask(m_model->saveSortSetting());
        QCOMPARE(errors().last(), u"error:货架 3 的区间必须是整数"_s);
        m_model->setShelfStart(2, u"101"_s);
        m_model->setShelfEnd(2, u"120"_s);
        m_model->setRefreshIndexNumber(false);
        waitForTask(m_model->saveSortSetting());
        QCOMPARE(m_toasts.last(), u"success:理货设置已保存"_s);
        const QJsonObject sort = bodyOf(m_backend.requestsTo("/app/cvSortSetting/updateCvSortSetting").first());
        QCOMPARE(sort.value(u"id"_s).toString(), u"ss-1"_s);
        // The switch goes out as the number 0 or 1. The default of -1 tells a real 0 from a
        // missing field.
        QCOMPARE(sort.value(u"isRefreshIndexNumber"_s).toInt(-1), 0);
        QCOMPARE(QJsonDocument::fromJson(sort.value(u"shelfNumberRange"_s).toString().toUtf8()).array().size(), 3);

        m_model->setBlacklistMode(1);
        m_model->setBlackLevel(4);
        waitForTask(m_model->saveBlacklist());
        QCOMPARE(m_toasts.last(), u"success:黑名单设置已保存"_s);
        const QJsonObject black = bodyOf(m_backend.requestsTo("/app/cvBlackUserSetting/updateCvBlackUserSetting").first());
        // The whole body is compared, so an extra field would fail too. The id bs-1 belongs to the
        // record that was read and makes the save change that record.
        QCOMPARE(black, (QJsonObject{{u"userId"_s, u"10001"_s}, {u"id"_s, u"bs-1"_s}, {u"isPrintFlag"_s, 1}, {u"blackLevel"_s, 4}}));

        // After a switch the other account's record id must not go out.
        switchAccount(u"20002"_s);
        waitForTask(m_model->saveBlacklist());
        waitForTask(m_model->saveSortSetting());
        // Still one request of each kind, the ones from before the switch: both later saves were
        // stopped.
        QCOMPARE(m_backend.requestsTo("/app/cvBlackUserSetting/updateCvBlackUserSetting").size(), 1);
        QCOMPARE(m_backend.requestsTo("/app/cvSortSetting/updateCvSortSetting").size(), 1);
    }

    // Two saves of a kind, the first answered late by a service that applies it late too: the
    // second goes out only once the first has answered, so the service ends with the later value
    // and the page says "saved" once.
    void aDelayedFirstSaveCannotWin_data()
    {
        QTest::addColumn<bool>("sort");
        QTest::newRow("shelves") << true;
        QTest::newRow("blacklist") << false;
    }

    void aDelayedFirstSaveCannotWin()
    {
        QFETCH(bool, sort);
        loaded();
        const QByteArray path =
            sort ? "/app/cvSortSetting/updateCvSortSetting"_ba : "/app/cvBlackUserSetting/updateCvBlackUserSetting"_ba;
        // The path's own handler, fetched so that the test can apply the first save later than the
        // service normally would.
        const FakeBackend::Route route = m_backend.routeFor(path);
        QVERIFY(route);
        FakeBackend::CallScript late;
        // Applies the first recorded request 1200 ms after it came in, 300 ms before its answer at
        // 1500. Were the second save sent in between, its value would be stored first and then
        // overwritten by the older one.
        late.change = [this, route, path](FakeBackend &) {
            QTimer::singleShot(1200, this, [this, route, path] { route(m_backend.requestsTo(path).first()); });
        };
        late.delayMs = 1500;
        m_backend.scriptCall(path, late);
        // Changes the end of the second shelf or the blacklist level, so the two saves of a row
        // carry different values and the one stored last can be recognised.
        const auto set = [&](int value) {
            if (sort)
                m_model->setShelfEnd(1, QString::number(value));
            else
                m_model->setBlackLevel(value);
        };
        set(sort ? 177 : 4);
        QCoro::Task<void> first = sort ? m_model->saveSortSetting() : m_model->saveBlacklist();
        set(sort ? 166 : 2);
        waitForTask(sort ? m_model->saveSortSetting() : m_model->saveBlacklist());
        // The second call may return before its value is sent, so the first one, still running, is
        // awaited before the requests are counted.
        waitForTask(std::move(first));
        QCOMPARE(m_backend.requestsTo(path).size(), 2);
        if (sort) {
            const QJsonArray stored = m_backend.state().value(u"sortSetting"_s).toObject().value(u"shelfNumberRangeVoList"_s).toArray();
            // Goes through a variant so that the comparison holds whether the service stores the
            // bound as a number or as text.
            QCOMPARE(stored.at(1).toObject().value(u"end"_s).toVariant().toString(), u"166"_s);
        } else {
            QCOMPARE(m_backend.state().value(u"blacklistSetting"_s).toObject().value(u"blackLevel"_s).toInt(), 2);
        }
        QCOMPARE(m_toasts, QStringList{sort ? u"success:理货设置已保存"_s : u"success:黑名单设置已保存"_s});
    }

    // ---- the screen ----

    void destinations()
    {
        // The screen makes its own view model, so m_model stays null here and the hooks have to be
        // set on the screen's.
        OrderLabelEditorOperations none;
        SettingsScreen screen(none);
        SettingsViewModel *model = screen.model();
        QStringList toasts;
        SettingsViewModel::Hooks hooks;
        hooks.toast = [&toasts](QString text, QString kind) { toasts.append(kind + u':' + text); };
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        model->setHooks(hooks);
        PageActivationState activation;
        screen.setAppState(m_app.get());
        screen.setPageActivation(&activation);
        // Set while inactive: it waits.
        m_app->setPendingSettingsDestination(AppSettingsDestination{AppSettingsDestination::OrderTemplates{}});
        // The page is not active yet, so this call must leave the request where it is for the
        // activation to find.
        screen.applyPendingSettingsDestination();
        QVERIFY(m_app->pendingSettingsDestination().has_value());
        activation.setActive(true);
        // Taken after the first frame, before that activation's load.
        QVERIFY(m_app->pendingSettingsDestination().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->pendingSettingsDestination().has_value(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded() && !model->isLoading(), waitMs);
        // The order templates open the tag tab.
        QCOMPARE(model->activeTab(), SettingsTab::tag);

        // A listed room is selected without a reload; the shown screen takes the request as it is made.
        m_backend.clearRequests();
        m_app->setPendingSettingsDestination(AppSettingsDestination{AppSettingsDestination::Room{u"room-sp"_s}});
        QVERIFY(!m_app->pendingSettingsDestination().has_value());
        QCOMPARE(model->activeTab(), SettingsTab::room);
        QTRY_COMPARE_WITH_TIMEOUT(model->loadedRoomSettingId(), u"room-sp"_s, waitMs);
        // The platform follows the room: without the change to 6 the selected room would not be
        // among those listed.
        QCOMPARE(model->roomPlatform(), u"6"_s);
        QVERIFY(m_backend.requestsTo("/app/cvUserRoom/queryRoomsByUserId/10001").isEmpty());

        // A missing room reloads once, then is reported missing.
        m_app->setPendingSettingsDestination(AppSettingsDestination{AppSettingsDestination::Room{u"room-new"_s}});
        QTRY_VERIFY_WITH_TIMEOUT(toasts.contains(u"error:未找到要配置的直播间"_s), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), waitMs);
        // One read for both requests together: the listed room needed none, and the missing one
        // caused a single reload and not a loop.
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/queryRoomsByUserId/10001").size(), 1);
        QVERIFY(model->selectedRoomId().isEmpty());

        // Two quick tab clicks: only the second reaches the model.
        screen.selectSettingsTab(u"mapping"_s);
        // The first choice is still waiting when this one replaces it. That no mapping is being
        // edited below fits the mapping tab not having been opened.
        screen.selectSettingsTab(u"sort"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model->activeTab(), SettingsTab::sort, waitMs);
        QVERIFY(model->editingMappingId().isEmpty());
        // The order label tab cannot be opened.
        screen.selectSettingsTab(u"orderTag"_s);
        // Gives the event loop a turn, so that a tab change put off until later would have
        // happened before the check.
        QTest::qWait(0);
        QCOMPARE(model->activeTab(), SettingsTab::sort);
    }

    // A save reaches a running live room page through the application's configuration revision.
    void aSaveReachesTheLiveRoomPage()
    {
        OrderLabelEditorOperations none;
        SettingsScreen screen(none);
        SettingsViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        screen.model()->setHooks(hooks);
        screen.setAppState(m_app.get());

        // What the page's room list asks of the room's set-up, the configuration loads among it.
        QStringList asked;
        LiveRoomDoubles::RecordingListHost recorder(asked);
        // Filters out the other things the page asks for, leaving the configuration loads in
        // order.
        const auto configLoads = [&asked] { return asked.filter(QRegularExpression(u"^config:"_s)); };
        LiveRoomViewModel live;
        // Attached before the application state and the activation, so that the very first
        // configuration load is recorded as well.
        recorder.recordAt(*live.roomsController());
        const auto scriptedRooms = [](QString) -> QCoro::Task<QList<RoomListItem>> {
            co_return QList<RoomListItem>{room(u"room-tt"_s, u"0"_s, u"TikTok 主播间"_s)};
        };
        live.setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
        live.setAppState(m_app.get());
        live.setPageActive(true);
        // The first load has to be in before anything is saved. Otherwise it could not be told
        // from the one the save causes.
        QTRY_COMPARE_WITH_TIMEOUT(configLoads(), QStringList{u"config:room-tt"_s}, waitMs);

        waitForTask(screen.model()->load(false));
        // Read after the settings have loaded, so that the step of 1 below is due to the save
        // alone.
        const qint64 revision = m_app->roomConfigurationRevision();
        waitForTask(screen.model()->saveRoom());
        QCOMPARE(m_toasts.last(), u"success:直播间配置已保存"_s);
        QCOMPARE(m_app->roomConfigurationRevision(), revision + 1);
        QCOMPARE(m_app->lastConfiguredRoomId(), u"room-tt"_s);
        // The second entry shows that the live page noticed the new revision and read the same
        // room again, without any direct link between the two view models.
        QTRY_COMPARE_WITH_TIMEOUT(configLoads(), (QStringList{u"config:room-tt"_s, u"config:room-tt"_s}), waitMs);
    }

    // ---- the printer card on the private print scheduler ----

    // ---- unsaved work ----

    // Each kind of unsaved work is named by the one question quitting asks (and by the sign-out
    // question); declined, the application and the edit stay. Opening tabs edits nothing.
    void quittingNamesTheUnsavedWork_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("kind");
        QTest::newRow("nothing") << u"nothing"_s << QString();
        QTest::newRow("comment rule rows") << u"rule"_s << UnsavedWork::commentRule;
        QTest::newRow("tag template") << u"template"_s << UnsavedWork::tagTemplate;
        QTest::newRow("tag element") << u"element"_s << UnsavedWork::tagElement;
        QTest::newRow("shelf ranges") << u"shelves"_s << UnsavedWork::shelfRanges;
        QTest::newRow("order number reset") << u"reset"_s << UnsavedWork::orderNumberReset;
        QTest::newRow("blacklist mode") << u"blacklist"_s << UnsavedWork::blacklist;
        QTest::newRow("mapping") << u"mapping"_s << UnsavedWork::mapping;
        QTest::newRow("room print configuration") << u"room"_s << UnsavedWork::roomConfiguration;
    }

    void quittingNamesTheUnsavedWork()
    {
        QFETCH(QString, edit);
        QFETCH(QString, kind);
        loaded();
        SettingsViewModel &m = *m_model;
        // Visits the tabs before anything is changed, so that an editor which fills itself in on
        // opening would show up as unsaved work in the check that follows.
        for (const SettingsTab tab : {SettingsTab::commentFormat, SettingsTab::tag, SettingsTab::mapping,
                                            SettingsTab::sort, SettingsTab::blacklist, SettingsTab::room})
            waitForTask(m.activateTab(tab));
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        // Makes one edit, chosen by the row. It has to differ from the loaded value to count as
        // unsaved, hence the added 9, the negated switch and 1 - mode, which turns 0 into 1 and 1
        // into 0.
        if (edit == u"rule")
            m.commentEditor()->addRow();
        else if (edit == u"template")
            m.tagEditor()->setTemplateName(u"改过的名字"_s);
        else if (edit == u"element")
            m.tagEditor()->clickLibraryRow(m.tagFields().first().name);
        else if (edit == u"shelves")
            m.setShelfEnd(0, m.shelfRanges().first().end + u"9"_s);
        else if (edit == u"reset")
            m.setRefreshIndexNumber(!m.refreshIndexNumber());
        else if (edit == u"mapping")
            m.setMappingName(m.mappingName() + u"改"_s);
        else if (edit == u"room")
            m.increasePostage();
        else if (edit == u"blacklist")
            m.setBlacklistMode(1 - m.blacklistMode());
        QCOMPARE(UnsavedWork::shared().kinds(), kind.isEmpty() ? QStringList() : QStringList{kind});

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        int quits = 0;
        if (kind.isEmpty()) {
            // Nothing unsaved: nothing is asked. (An agreed quit holds for the process: a quit of
            // its own agrees here, not the application's.)
            AppQuitPreparation fresh;
            fresh.requestQuit([&quits] { ++quits; });
            QVERIFY(!ask.hasRequest());
            QCOMPARE(quits, 1);
            return;
        }
        // The callback would end the application. It is only counted here, and it must not run
        // while the question is open or after it is declined.
        AppQuitPreparation::shared().requestQuit([&quits] { ++quits; });
        QVERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), AppQuitPreparation::unsavedTitle);
        QCOMPARE(ask.message(), UnsavedWork::lostHeading + u'\n' + kind);
        // Every line is the merchant's language.
        const QString english = LocalizationCatalog::shared().text(ask.message(), u"en"_s);
        // The whole message has to have a translation: one Chinese character left in the English
        // text means that a line is missing from the catalog.
        QVERIFY2(english.startsWith(u"These changes are not saved and will be lost:\nChanges to the "_s), qPrintable(english));
        QVERIFY2(!english.contains(QRegularExpression(u"\\p{Han}"_s)), qPrintable(english));
        // Declined before signing out is tried, so that the next question found open is the one
        // from the shell.
        ask.cancel();
        QCOMPARE(quits, 0);
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        // Signing out (the way to another account) asks once, naming the same work.
        AppShellController shell;
        shell.setAppState(m_app.get());
        shell.logout();
        QVERIFY(ask.hasRequest());
        // The sign-out text comes first, then the same heading and line as on quitting, joined
        // into one question instead of two in a row.
        QCOMPARE(ask.message(), AppShellController::logoutMessage + u'\n' + UnsavedWork::lostHeading + u'\n' + kind);
        ask.cancel();
        QVERIFY(m_app->isSignedIn());
    }

    // Another tab and back again keeps what was typed there, as the question on quitting promised.
    void comingBackToATabKeepsItsUnsavedWork_data()
    {
        QTest::addColumn<bool>("mapping");
        QTest::addColumn<QString>("kind");
        QTest::newRow("mapping") << true << UnsavedWork::mapping;
        QTest::newRow("room print configuration") << false << UnsavedWork::roomConfiguration;
    }

    void comingBackToATabKeepsItsUnsavedWork()
    {
        QFETCH(bool, mapping);
        QFETCH(QString, kind);
        const SettingsTab tab = mapping ? SettingsTab::mapping : SettingsTab::room;
        loaded();
        SettingsViewModel &m = *m_model;
        // Goes to another tab first, so that opening the tab under test is a real change of tab
        // even if it was the one shown after the load.
        waitForTask(m.activateTab(SettingsTab::sort));
        waitForTask(m.activateTab(tab));
        // An edit made while the room's configuration is still loading could be replaced by the
        // answer, so the test waits until it is in.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingRoomSetting(), waitMs);
        // Reads the edited field as text for either row, so the same comparison serves the mapping
        // name and the postage.
        const auto edited = [&m, mapping] { return mapping ? m.mappingName() : m.firstOrderPostage().toString(); };
        if (mapping)
            m.setMappingName(m.mappingName() + u"改"_s);
        else
            m.increasePostage();
        const QString typed = edited();
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        waitForTask(m.activateTab(SettingsTab::sort));
        waitForTask(m.activateTab(tab));
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingRoomSetting(), waitMs);
        // Both the value and its mark as unsaved must survive. A reload on coming back would bring
        // the service's value and lose the edit without a word.
        QCOMPARE(edited(), typed);
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList{kind});
    }

    void thePrinterCardListsConnectsAndDisconnects()
    {
        // Returns an empty text on success. Where a print queue cannot be set up the test is
        // skipped with the reason and not counted as failed.
        const QString problem = m_queue.add();
        if (!problem.isEmpty())
            QSKIP(qPrintable(problem));
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        // A model without an application state and with its printer hooks unset, unlike the one
        // from makeModel(), so that the card works with the real print service.
        SettingsViewModel model;
        QStringList toasts;
        SettingsViewModel::Hooks hooks;
        hooks.toast = [&toasts](QString text, QString kind) { toasts.append(kind + u':' + text); };
        model.setHooks(hooks);
        // Nothing is selected yet, so this yields the first of the three toasts compared at the
        // end.
        waitForTask(model.connectPrinter());
        waitForTask(model.refreshPrinters());
        QVERIFY(std::any_of(model.printers().begin(), model.printers().end(),
                            [this](const PrinterDevice &d) { return d.id == m_queue.printerId(); }));
        model.setSelectedPrinterId(m_queue.printerId());
        waitForTask(model.connectPrinter());
        QCOMPARE(model.connectedPrinterId(), m_queue.printerId());
        QVERIFY2(model.printerStatus().startsWith(u"已连接："_s), qPrintable(model.printerStatus()));
        // Listing the printers again must not lose the connection, so the connected id is checked
        // once more afterwards.
        waitForTask(model.refreshPrinters());
        QCOMPARE(model.connectedPrinterId(), m_queue.printerId());
        waitForTask(model.disconnectPrinter());
        QCOMPARE(model.printerStatus(), u"未连接"_s);
        // The toast names the printer connected.
        const auto device = std::find_if(model.printers().begin(), model.printers().end(),
                                         [this](const PrinterDevice &d) { return d.id == m_queue.printerId(); });
        // The complete list in order: the two refreshes and the check of the status added no
        // toasts of their own.
        QCOMPARE(toasts, (QStringList{u"error:请选择并连接打印机"_s, u"success:打印机连接成功："_s + device->name,
                                      u"success:打印机已断开"_s}));
    }
};

NIMBREL_TEST_MAIN(TestSettings)

} // namespace tst_settings

#include "tst_settings.moc"
