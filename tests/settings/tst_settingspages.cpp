// The settings pages drawn headless against the back-end double: a picture of each page for a
// person to look at, and every text inside its box in all twelve languages at the default and
// the smallest window.
#include "app/AppConfirmationCenter.h"
#include "app/UnsavedWork.h"
#include "runner/TestRegistry.h"
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/SettingsViewRig.h"
#include "support/TaskWait.h"
#include "live/config/LiveRoomPrintConfigState.h"
#include "ui/SystemSymbols.h"
#include "ui/pages/settings/CommentRuleEditor.h"
#include "ui/pages/settings/TagTemplateEditor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace tst_settingspages {

namespace {
// Names long enough to show how the cards and chips cut them.
void enrich(QJsonObject &fixture)
{
    QJsonArray rooms = fixture.value(u"rooms"_s).toArray();
    rooms.append(QJsonObject{{u"id"_s, u"room-tt2"_s}, {u"roomName"_s, u"晚间专场 · 服饰清仓直播间（周末加场）"_s},
                             {u"roomNumber"_s, u"evening_clearance_live_room"_s}, {u"liveType"_s, u"0"_s}});
    fixture.insert(u"rooms"_s, rooms);
    QJsonArray mappings = fixture.value(u"mappings"_s).toArray();
    const char *names[] = {"尺码", "款式编号映射（春夏新品）", "", "Colours and sizes of the autumn line"};
    int n = 2;
    for (const char *name : names) {
        mappings.append(QJsonObject{
            {u"id"_s, QString(u"map-"_s + QString::number(n++))},
            {u"danmuMappingName"_s, QString::fromUtf8(name)},
            {u"danmuMappingElement"_s,
             u"[{\"id\":\"1\",\"text\":\"大\",\"value\":\"L\"},{\"id\":\"2\",\"text\":\"中\",\"value\":\"M\"},"
             "{\"id\":\"3\",\"text\":\"小\",\"value\":\"S\"},{\"id\":\"4\",\"text\":\"特大\",\"value\":\"XL\"}]"_s}});
    }
    fixture.insert(u"mappings"_s, mappings);
    QJsonArray templates = fixture.value(u"tagTemplates"_s).toArray();
    templates.append(QJsonObject{{u"id"_s, u"tpl-turned"_s},
                                 {u"templateName"_s, u"倒置小标签（60 × 40 毫米）"_s},
                                 {u"templateLayout"_s,
                                  u"{\"tagWidth\":60,\"tagHeight\":40,\"rotate\":180,\"instructionType\":\"cpcl\","
                                  "\"elements\":[{\"tagElementType\":\"CUSTOM_TEXT\",\"elementValue\":\"A1\",\"x\":0.1,"
                                  "\"y\":0.2,\"fontSize\":48}]}"_s}});
    templates.append(QJsonObject{{u"id"_s, u"tpl-none"_s}});
    fixture.insert(u"tagTemplates"_s, templates);
}
} // namespace

class TestSettingsPages : public QObject {
    Q_OBJECT

    // What a load reads first: the demo account's rooms.
    static constexpr const char *kRoomList = "/app/cvUserRoom/queryRoomsByUserId/10001";
    static constexpr const char *kRoomSave = "/app/cvUserRoom/updateCvUserRoomPostage";

    SettingsViewRig m_rig;

    // The header shows the room entry and every tab of the strip whole, without scrolling (a tab
    // scrolled past the strip's edge is one the merchant cannot see is there), each with its symbol.
    QStringList headerFaults()
    {
        QStringList found;
        QQuickItem *strip = m_rig.item(u"settingsTabStrip"_s);
        if (!strip)
            return {u"no tab strip"_s};
        const QRectF shown = LayoutFit::box(strip);
        QList<QQuickItem *> buttons{m_rig.item(u"roomEntryButton"_s)};
        for (const QVariant &tab : m_rig.screen()->stripTabs())
            buttons.append(m_rig.item(u"settingsTab-"_s + tab.toMap().value(u"raw"_s).toString()));
        for (QQuickItem *button : buttons) {
            if (!button) {
                found.append(u"a tab is missing"_s);
                continue;
            }
            const QString name = LayoutFit::context(m_rig.page()) + LayoutFit::describe(button);
            if (SystemSymbols::glyph(button->property("symbol").toString()).isEmpty())
                found.append(name + u": no glyph for its symbol "_s + button->property("symbol").toString());
            if (button != buttons.first() && !LayoutFit::inside(LayoutFit::box(button), shown))
                found.append(name + u": "_s + LayoutFit::rectText(LayoutFit::box(button)) + u" lies past the strip "_s +
                             LayoutFit::rectText(shown));
            QList<QQuickItem *> pending{button};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeLast();
                pending.append(item->childItems());
                if (LayoutFit::isText(item) && LayoutFit::elided(item))
                    found.append(name + u": its title is cut to "_s + QString::number(item->width(), 'f', 0) +
                                 u" of "_s + QString::number(item->implicitWidth(), 'f', 0));
            }
        }
        return found;
    }

    QQuickItem *showPage(QSize size) { return m_rig.show(size); }
    SettingsScreen *screenOf(QQuickItem *) { return m_rig.screen(); }
    bool open(QQuickItem *, const QString &tab) { return m_rig.open(tab); }

    // Reading everything again (`readAgain`) over an edit of `kind` not saved asks first: declined,
    // nothing is read and the edit stays (`kept`); agreed, the edit is dropped at once and
    // everything is read.
    void askedBeforeReadingAgain(const std::function<void()> &readAgain, const QString &kind,
                                 const std::function<bool()> &kept)
    {
        SettingsViewModel *model = m_rig.model();
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        const auto closed = qScopeGuard([&ask] { ask.cancel(); });
        m_rig.backend().clearRequests();
        readAgain();
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), u"放弃这次修改？"_s);
        ask.cancel();
        QCoreApplication::processEvents();
        QVERIFY(!model->isLoading());
        QVERIFY(m_rig.backend().requestsTo(kRoomList).isEmpty());
        QVERIFY(kept());
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        readAgain();
        QTRY_VERIFY(ask.hasRequest());
        ask.confirm();
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(kRoomList).isEmpty() && !model->isLoading(), 20000);
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"号"_s, u"倒置小标签（60 × 40 毫米）"_s, u"大→L · 中→M · 小→S"_s, u"尺码"_s,
                                              u"颜色"_s, u"晚间专场 · 服饰清仓直播间（周末加场）"_s,
                                              u"款式编号映射（春夏新品）"_s, u"红→A1 · 蓝→A2"_s, u"红"_s, u"蓝"_s});
        QJsonObject fixture = FakeBackend::defaultFixture();
        enrich(fixture);
        QVERIFY(m_rig.start(fixture));
    }

    void cleanupTestCase() { m_rig.stop(); }

    void init() { SettingsViewRig::clearWarnings(); }

    // Each page in Chinese for a person to look at: the room page with its cards and chips, the
    // mapping editor, the shelf grid and the blacklist level.
    void rendersEachPage()
    {
        QQuickItem *page = showPage(QSize(1512, 1120));
        QVERIFY(page);
        SettingsViewModel *model = screenOf(page)->model();
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded() && !model->isLoading() && !model->isLoadingRoomSetting(), 20000);
        QVERIFY2(model->canSaveRoomConfiguration(),
                 qPrintable(u"%1 %2 %3 %4 %5"_s.arg(model->authoritativeResourceState().isComplete())
                                .arg(model->isConfigurationMutationInFlight())
                                .arg(model->selectedRoomId(), model->loadedRoomSettingId(), model->selectedRoomTemplateId())));
        auto *save = page->findChild<QQuickItem *>(u"roomSaveButton"_s);
        QVERIFY(save);
        QTRY_VERIFY(save->isEnabled());
        // The chrome eases into its enabled look.
        QTRY_COMPARE(save->opacity(), 1.0);
        model->toggleMapping(u"map-2"_s);
        model->toggleCommentTemplate(u"dt-1"_s);
        const auto shoot = [&](const QString &name) {
            QVERIFY(SettingsViewRig::savePicture(m_rig.window(), QStringLiteral(NIMBREL_SCREENSHOT_DIR), u"settings-"_s + name));
        };
        shoot(u"room"_s);
        QVERIFY(open(page, u"mapping"_s));
        model->chooseMapping(u"map-5"_s);
        shoot(u"mapping"_s);
        QVERIFY(open(page, u"sort"_s));
        model->addShelfRow();
        shoot(u"shelves"_s);
        QVERIFY(open(page, u"blacklist"_s));
        model->setBlacklistMode(1);
        model->setBlackLevel(4);
        shoot(u"blacklist"_s);
        // The mode and level chosen and not saved are asked about on leaving; agreed, they go.
        AppConfirmationCenter::shared().cancel();
        screenOf(page)->selectSettingsTab(u"tag"_s);
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        AppConfirmationCenter::shared().confirm();
        QCOMPARE(model->blacklistMode(), 0);
        QVERIFY(open(page, u"tag"_s));
        shoot(u"tags"_s);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // The reset switch leads its words at the start of the row, as the other switches do, rather
    // than standing in the middle of the card with its words far to its left.
    void theResetSwitchLeadsItsWords()
    {
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        QVERIFY(m_rig.open(u"sort"_s));
        QQuickItem *toggle = nullptr;
        QTRY_VERIFY((toggle = m_rig.item(u"resetIndexSwitch"_s)) && toggle->isVisible() && toggle->width() > 0);
        m_rig.window()->grabWindow();
        auto *indicator = toggle->property("indicator").value<QQuickItem *>();
        auto *words = toggle->property("contentItem").value<QQuickItem *>();
        QVERIFY(indicator && words);
        const qreal wordsStart = words->x() + words->property("leftPadding").toReal();
        QVERIFY2(indicator->x() <= toggle->property("leftPadding").toReal() + 1,
                 qPrintable(u"indicator at %1 in a switch %2 wide"_s.arg(indicator->x()).arg(toggle->width())));
        QVERIFY2(indicator->x() + indicator->width() <= wordsStart,
                 qPrintable(u"indicator ends at %1, words start at %2"_s.arg(indicator->x() + indicator->width()).arg(wordsStart)));
    }

    // Keys typed into a grid field one by one all land: the row is updated in place, so the field
    // keeps its focus between keys; a key the shelf filter refuses is dropped from the field too.
    void typingKeepsEveryKey_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("shelf start") << u"sort"_s << u"shelfStartField0"_s << u"120"_s << u"120"_s;
        QTest::newRow("shelf end, a letter refused") << u"sort"_s << u"shelfEndField1"_s << u"4x05"_s << u"405"_s;
        QTest::newRow("shelf code") << u"sort"_s << u"shelfCodeField1"_s << u"BXYZ"_s << u"BXYZ"_s;
        QTest::newRow("mapping text") << u"mapping"_s << u"mappingTextField1"_s << u"加大码"_s << u"加大码"_s;
        QTest::newRow("mapping value") << u"mapping"_s << u"mappingValueField0"_s << u"A1XYZ"_s << u"A1XYZ"_s;
    }

    void typingKeepsEveryKey()
    {
        QFETCH(QString, tab);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(tab));
        if (tab == u"mapping") {
            // The tab opens its first group on its own; the test's choice comes after.
            QTRY_VERIFY(!model->editingMappingId().isEmpty());
            model->chooseMapping(u"map-5"_s);
        }
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = m_rig.item(field)) && input->isVisible() && input->width() > 0);
        // Grabbing polishes the layouts: the click below goes where the field is drawn.
        m_rig.window()->grabWindow();
        QTest::mouseClick(m_rig.window(), Qt::LeftButton, {}, input->mapToScene(QPointF(input->width() - 4, input->height() / 2)).toPoint());
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(m_rig.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_rig.window(), Qt::Key_Backspace);
        for (const QChar c : typed) {
            if (c.unicode() < 0x80)
                QTest::keyClick(m_rig.window(), char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, m_rig.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        const auto stored = [&]() -> QString {
            const int row = field.right(1).toInt();
            if (field.startsWith(u"shelfStart"_s))
                return model->shelfRanges().at(row).start;
            if (field.startsWith(u"shelfEnd"_s))
                return model->shelfRanges().at(row).end;
            if (field.startsWith(u"shelfCode"_s))
                return model->shelfRanges().at(row).code;
            if (field.startsWith(u"mappingText"_s))
                return model->mappingEntries().at(row).text;
            return model->mappingEntries().at(row).value;
        };
        QCOMPARE(stored(), kept);
        QCOMPARE(m_rig.item(field), input);
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("text").toString(), kept);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // What was typed is what is saved: keys typed into a field and the save pressed at once, the
    // field never left, reach the service.
    void typedThenSavedReachesTheService_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("sent");
        const QByteArray sort = "/app/cvSortSetting/updateCvSortSetting";
        const QByteArray mapping = "/app/cvDanmuMapping/updateCvDanmuMapping";
        QTest::newRow("shelf code") << u"sort"_s << u"shelfCodeField0"_s << u"QZ"_s << u"saveShelfButton"_s << sort
                                    << u"{\"code\":\"QZ\",\"end\":\"50\",\"start\":\"1\"}"_s;
        QTest::newRow("shelf start") << u"sort"_s << u"shelfStartField1"_s << u"77"_s << u"saveShelfButton"_s << sort
                                     << u"{\"code\":\"B\",\"end\":\"100\",\"start\":\"77\"}"_s;
        QTest::newRow("shelf end") << u"sort"_s << u"shelfEndField1"_s << u"4321"_s << u"saveShelfButton"_s << sort
                                   << u"{\"code\":\"B\",\"end\":\"4321\",\"start\":\"51\"}"_s;
        QTest::newRow("mapping name") << u"mapping"_s << u"mappingNameField"_s << u"尺码QZ"_s << u"saveMappingButton"_s
                                      << mapping << u"\"danmuMappingName\":\"尺码QZ\""_s;
        QTest::newRow("mapping text") << u"mapping"_s << u"mappingTextField1"_s << u"加大QZ"_s << u"saveMappingButton"_s
                                      << mapping << u"\"text\":\"加大QZ\""_s;
        QTest::newRow("mapping value") << u"mapping"_s << u"mappingValueField0"_s << u"XQZ"_s << u"saveMappingButton"_s
                                       << mapping << u"\"value\":\"XQZ\""_s;
    }
    void typedThenSavedReachesTheService()
    {
        QFETCH(QString, tab);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, save);
        QFETCH(QByteArray, path);
        QFETCH(QString, sent);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(tab));
        if (tab == u"mapping") {
            QTRY_VERIFY(!model->editingMappingId().isEmpty());
            model->chooseMapping(u"map-5"_s);
        }
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = m_rig.item(field)) && input->isVisible() && input->width() > 0);
        m_rig.backend().clearRequests();
        QVERIFY(KeyTyping::replaceText(m_rig.window(), input, typed));
        KeyTyping::click(m_rig.window(), m_rig.item(save));
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(path).isEmpty(), 10000);
        const QString body = KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).last());
        QVERIFY2(body.contains(sent), qPrintable(body));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isConfigurationMutationInFlight(), 10000);
    }

    // The room configuration edits only a room the list shows, named above it: a search that
    // hides the edited room leaves nothing to edit or save, even asked directly; cleared, the room
    // is shown again and edited as itself, with what was changed on it before.
    void aRoomTheListHidesIsNotEdited_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("shown");
        QTest::newRow("every room hidden") << u"no such room"_s << 0;
        QTest::newRow("another room shown") << u"evening_clearance"_s << 1;
    }
    void aRoomTheListHidesIsNotEdited()
    {
        QFETCH(QString, search);
        QFETCH(int, shown);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QTRY_VERIFY_WITH_TIMEOUT(model->canSaveRoomConfiguration(), 20000);
        const QString roomId = model->selectedRoomId();
        const QString roomName = model->editedRoom().value(u"displayName"_s).toString();
        QCOMPARE(model->editedRoom().value(u"id"_s).toString(), roomId);
        QQuickItem *name = m_rig.item(u"editedRoomName"_s);
        QVERIFY(name && name->isVisible());
        QCOMPARE(name->property("text").toString(), roomName);
        QQuickItem *save = m_rig.item(u"roomSaveButton"_s);
        QQuickItem *postage = m_rig.item(u"postageField"_s);
        const QString before = model->postageText();
        KeyTyping::click(m_rig.window(), m_rig.item(u"postageUp"_s));
        const QString raised = model->postageText();
        QVERIFY(raised != before);

        QVERIFY(KeyTyping::replaceText(m_rig.window(), m_rig.item(u"roomSearchField"_s), search));
        QTRY_COMPARE(model->roomRows().size(), qsizetype(shown));
        QCOMPARE(model->selectedRoomId(), roomId);
        QVERIFY(model->editedRoom().isEmpty());
        QVERIFY(!model->canSaveRoomConfiguration());
        m_rig.window()->grabWindow();
        QVERIFY(!save->isEnabled());
        QVERIFY(!postage->isVisible());
        QVERIFY(!name->isVisible());
        QVERIFY(m_rig.item(u"noEditedRoomPanel"_s)->isVisible());
        m_rig.backend().clearRequests();
        waitForTask(model->saveRoom());
        QCOMPARE(model->errorMessage(), SettingsViewModel::chooseRoomMessage);
        QVERIFY(m_rig.backend().requestsTo(kRoomSave).isEmpty());

        QVERIFY(KeyTyping::replaceText(m_rig.window(), m_rig.item(u"roomSearchField"_s), QString()));
        QTRY_COMPARE(model->editedRoom().value(u"id"_s).toString(), roomId);
        m_rig.window()->grabWindow();
        QVERIFY(name->isVisible() && postage->isVisible());
        QCOMPARE(name->property("text").toString(), roomName);
        QCOMPARE(model->postageText(), raised);
        QVERIFY(save->isEnabled());
        KeyTyping::click(m_rig.window(), save);
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(kRoomSave).isEmpty(), 10000);
        const QJsonObject sent = QJsonDocument::fromJson(m_rig.backend().requestsTo(kRoomSave).last().body).object();
        QCOMPARE(sent.value(u"id"_s).toString(), roomId);
        QTRY_COMPARE_WITH_TIMEOUT(model->statusMessage(), u"直播间配置已保存"_s, 10000);
    }

    // Tab walks a row in reading order and then goes down to the next row; Shift+Tab walks back.
    // Typed after the Tabs, the keys land in the field the Tabs reached.
    void tabFollowsTheRow_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("reached");
        QTest::newRow("shelf code to start") << u"sort"_s << u"shelfCodeField0"_s << QStringList{u"tab"_s} << u"shelfStartField0"_s;
        QTest::newRow("shelf code to end") << u"sort"_s << u"shelfCodeField0"_s << QStringList{u"tab"_s, u"tab"_s}
                                           << u"shelfEndField0"_s;
        // Past the row's delete mark.
        QTest::newRow("shelf end to the next shelf") << u"sort"_s << u"shelfEndField0"_s << QStringList{u"tab"_s, u"tab"_s}
                                                     << u"shelfCodeField1"_s;
        QTest::newRow("shelf end back to start") << u"sort"_s << u"shelfEndField1"_s << QStringList{u"backtab"_s}
                                                 << u"shelfStartField1"_s;
        QTest::newRow("mapping text to value") << u"mapping"_s << u"mappingTextField0"_s << QStringList{u"tab"_s}
                                               << u"mappingValueField0"_s;
        QTest::newRow("mapping value to the next text") << u"mapping"_s << u"mappingValueField0"_s
                                                        << QStringList{u"tab"_s, u"tab"_s} << u"mappingTextField1"_s;
        QTest::newRow("mapping value back to text") << u"mapping"_s << u"mappingValueField1"_s
                                                    << QStringList{u"backtab"_s} << u"mappingTextField1"_s;
    }
    void tabFollowsTheRow()
    {
        QFETCH(QString, tab);
        QFETCH(QString, from);
        QFETCH(QStringList, keys);
        QFETCH(QString, reached);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(tab));
        if (tab == u"mapping") {
            QTRY_VERIFY(!model->editingMappingId().isEmpty());
            model->chooseMapping(u"map-5"_s);
        }
        QQuickItem *start = nullptr;
        QTRY_VERIFY((start = m_rig.item(from)) && start->isVisible() && start->width() > 0);
        KeyTyping::click(m_rig.window(), start, QPointF(start->width() - 6, start->height() / 2));
        QTRY_VERIFY(start->hasActiveFocus());
        for (const QString &key : keys)
            QTest::keyClick(m_rig.window(), key == u"tab" ? Qt::Key_Tab : Qt::Key_Backtab,
                            key == u"tab" ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(KeyTyping::focusName(m_rig.window()), reached);
        QQuickItem *target = m_rig.item(reached);
        QTest::keyClick(m_rig.window(), Qt::Key_End);
        KeyTyping::type(m_rig.window(), u"9"_s);
        QVERIFY(target->property("text").toString().endsWith(u'9'));
        const int row = reached.right(1).toInt();
        const QString stored = reached.startsWith(u"shelfStart"_s)  ? model->shelfRanges().at(row).start
                               : reached.startsWith(u"shelfEnd"_s)  ? model->shelfRanges().at(row).end
                               : reached.startsWith(u"shelfCode"_s) ? model->shelfRanges().at(row).code
                               : reached.startsWith(u"mappingText"_s) ? model->mappingEntries().at(row).text
                                                                      : model->mappingEntries().at(row).value;
        QCOMPARE(stored, target->property("text").toString());
    }

    // On the room configuration Tab goes from the search, past the room list and the card's other
    // controls, to the chips, along each row of chips in reading order (mappings, then comment
    // formats), Shift+Tab back; Space toggles the chip and leaves the keyboard on it, so Tab goes
    // on from there.
    void tabWalksTheRoomConfiguration()
    {
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingRoomSetting() && !model->mappingChips().isEmpty()
                                     && !model->commentChips().isEmpty(), 20000);
        QStringList expected;
        for (const QVariant &chip : model->mappingChips()) {
            const QString name = chip.toMap().value(u"name"_s).toString();
            expected.append(name.isEmpty() ? u"未命名映射"_s : name);
        }
        const qsizetype mappings = expected.size();
        for (const QVariant &chip : model->commentChips())
            expected.append(LocalizationCatalog::shared().text(chip.toMap().value(u"name"_s).toString(), u"zh-Hans"_s));
        const auto focusedChip = [&] {
            QQuickItem *item = m_rig.window()->activeFocusItem();
            return item ? item->property("text").toString() : QString();
        };
        QQuickItem *search = m_rig.item(u"roomSearchField"_s);
        QVERIFY(search);
        KeyTyping::click(m_rig.window(), search);
        QTRY_VERIFY(search->hasActiveFocus());
        for (int i = 0; i < 100 && KeyTyping::focusName(m_rig.window()) != u"mappingChip"_s; ++i)
            QTest::keyClick(m_rig.window(), Qt::Key_Tab);
        QStringList reached{focusedChip()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(m_rig.window(), Qt::Key_Tab);
            reached.append(focusedChip());
        }
        QCOMPARE(reached, expected);
        // Back to the first mapping chip, and Space toggles it.
        for (qsizetype i = expected.size() - 1; i > 0; --i)
            QTest::keyClick(m_rig.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(KeyTyping::focusName(m_rig.window()), u"mappingChip"_s);
        QCOMPARE(focusedChip(), expected.first());
        const QString firstId = model->mappingChips().first().toMap().value(u"id"_s).toString();
        const bool before = model->selectedRoomMappingIds().contains(firstId);
        QTest::keyClick(m_rig.window(), Qt::Key_Space);
        QCOMPARE(model->selectedRoomMappingIds().contains(firstId), !before);
        QVERIFY(mappings > 0);
        // The chip keeps the keyboard: Tab goes on along the row, and Space toggles the next one.
        QCOMPARE(focusedChip(), expected.first());
        QTest::keyClick(m_rig.window(), Qt::Key_Tab);
        QCOMPARE(focusedChip(), expected.at(1));
        const QString secondId = mappings > 1 ? model->mappingChips().at(1).toMap().value(u"id"_s).toString()
                                              : model->commentChips().first().toMap().value(u"id"_s).toString();
        const auto secondChosen = [&] {
            return mappings > 1 ? model->selectedRoomMappingIds().contains(secondId)
                                : model->selectedRoomCommentIds().contains(secondId);
        };
        const bool secondBefore = secondChosen();
        QTest::keyClick(m_rig.window(), Qt::Key_Space);
        QCOMPARE(secondChosen(), !secondBefore);
        QCOMPARE(focusedChip(), expected.at(1));
    }

    // Agreeing to drop the changes on leaving a tab drops them there and then, so quitting or
    // signing out afterwards names nothing; declined, the tab and the edit stay. The blacklist's
    // mode, chosen and not saved, is asked about like the rest.
    void leavingATabDiscardsWhatWasAgreed_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("kind");
        QTest::newRow("tag template name") << u"tag"_s << u"tagTemplateNameField"_s << UnsavedWork::tagTemplate;
        QTest::newRow("comment rule row") << u"commentFormat"_s << u"commentAddRowButton"_s << UnsavedWork::commentRule;
        QTest::newRow("blacklist mode") << u"blacklist"_s << u"blacklistModeCard-"_s << UnsavedWork::blacklist;
    }

    void leavingATabDiscardsWhatWasAgreed()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(QString, kind);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(tab));
        const int mode = model->blacklistMode();
        if (control.endsWith(u'-'))
            control += QString::number(1 - mode);
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = m_rig.item(control)) && target->isVisible() && target->isEnabled() && target->width() > 0);
        QTRY_VERIFY(model->tagEditor()->holdsLoadedTemplate() && !model->commentEditor()->isLoadingCommentDetail());
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        const QString name = model->tagEditor()->templateName();
        if (control == u"tagTemplateNameField")
            QVERIFY(KeyTyping::replaceText(m_rig.window(), target, u"改过QZ"_s));
        else
            KeyTyping::click(m_rig.window(), target);
        QTRY_COMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        ask.cancel();
        QQuickItem *mapping = m_rig.item(u"settingsTab-mapping"_s);
        QVERIFY(mapping);
        KeyTyping::click(m_rig.window(), mapping);
        QTRY_VERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), u"放弃这次修改？"_s);
        ask.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(model->activeTab(), SettingsTabs::fromRawValue(tab));
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        KeyTyping::click(m_rig.window(), mapping);
        QTRY_VERIFY(ask.hasRequest());
        ask.confirm();
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        QCOMPARE(model->tagEditor()->templateName(), name);
        QCOMPARE(model->blacklistMode(), mode);
        QTRY_COMPARE(model->activeTab(), SettingsTab::mapping);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // The refresh button reads everything again over what was edited and not saved: it asks first.
    // Declined, nothing is read and the edit stays; agreed, the saved values come back.
    void refreshAsksBeforeDroppingEdits_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("kind");
        QTest::newRow("shelf end") << u"sort"_s << UnsavedWork::shelfRanges;
        QTest::newRow("blacklist mode") << u"blacklist"_s << UnsavedWork::blacklist;
    }

    void refreshAsksBeforeDroppingEdits()
    {
        QFETCH(QString, tab);
        QFETCH(QString, kind);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(tab));
        const QList<ShelfRange> shelves = model->shelfRanges();
        const int mode = model->blacklistMode();
        const QString control = tab == u"sort" ? u"shelfEndField0"_s : u"blacklistModeCard-"_s + QString::number(1 - mode);
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = m_rig.item(control)) && target->isVisible() && target->width() > 0);
        if (tab == u"sort")
            QVERIFY(KeyTyping::replaceText(m_rig.window(), target, u"4321"_s));
        else
            KeyTyping::click(m_rig.window(), target);
        QTRY_COMPARE(UnsavedWork::shared().kinds(), QStringList{kind});

        QQuickItem *refresh = m_rig.item(u"settingsRefreshButton"_s);
        QVERIFY(refresh && refresh->isEnabled());
        const auto edited = [&] {
            return tab == u"sort" ? model->shelfRanges().first().end == u"4321"_s : model->blacklistMode() != mode;
        };
        askedBeforeReadingAgain([&] { KeyTyping::click(m_rig.window(), refresh); }, kind, edited);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(model->shelfRanges().first().end, shelves.first().end);
        QCOMPARE(model->blacklistMode(), mode);
        if (tab == u"sort")
            QTRY_COMPARE(m_rig.item(control)->property("text").toString(), shelves.first().end);
    }

    // Choosing the shown page again in the sidebar (the route host reactivates it) reads everything
    // again as the refresh button does, so an edit not saved is asked about first: declined,
    // nothing is read and the edit stays; agreed, the saved value comes back. With nothing unsaved
    // it reads at once, asking nothing.
    void choosingTheShownPageAgainAsksFirst_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // empty: nothing is typed
        QTest::addColumn<QString>("kind");
        QTest::newRow("tag template sample") << u"tag"_s << u"elementValueField"_s << u"小明QZ"_s << UnsavedWork::tagElement;
        QTest::newRow("comment format fixed text")
            << u"commentFormat"_s << u"commentFormat.row.value.1"_s << u"码QZ"_s << UnsavedWork::commentRule;
        QTest::newRow("shelf end") << u"sort"_s << u"shelfEndField0"_s << u"4321"_s << UnsavedWork::shelfRanges;
        QTest::newRow("nothing typed") << u"tag"_s << QString() << QString() << QString();
    }

    void choosingTheShownPageAgainAsksFirst()
    {
        QFETCH(QString, tab);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kind);
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        TagTemplateEditor *tags = model->tagEditor();
        CommentRuleEditor *comments = model->commentEditor();
        QVERIFY(m_rig.open(tab));
        QTRY_VERIFY_WITH_TIMEOUT(tags->holdsLoadedTemplate() && !comments->selectedCommentTemplateId().isEmpty()
                                     && !comments->isLoadingCommentDetail(), 20000);
        QVERIFY(model->tagLayout().elements.size() > 1);
        const QString sampled = model->tagLayout().elements.at(1).id.toString(QUuid::WithoutBraces);
        // What the typed field holds in the model.
        const auto held = [&]() -> QString {
            if (tab == u"sort")
                return model->shelfRanges().first().end;
            if (tab == u"commentFormat") {
                QStringList values;
                for (const CommentRule &rule : comments->commentRules())
                    values.append(rule.elementValue);
                return values.join(u'|');
            }
            // An element's id is the editor's own: a template read again has new ones.
            const QList<TagElement> &elements = model->tagLayout().elements;
            return elements.size() > 1 ? elements.at(1).elementValue : u"(gone)"_s;
        };
        const QString saved = held();
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        if (field == u"elementValueField")
            tags->openElement(sampled);
        if (!field.isEmpty()) {
            QQuickItem *input = nullptr;
            QTRY_VERIFY((input = m_rig.item(field)) && input->isVisible() && input->width() > 0);
            (void)m_rig.window()->grabWindow(); // laid out: the click lands on the field
            QVERIFY(KeyTyping::replaceText(m_rig.window(), input, typed));
            QVERIFY(held().contains(typed));
            QTRY_COMPARE(UnsavedWork::shared().kinds(), QStringList{kind});
        }

        if (typed.isEmpty()) {
            AppConfirmationCenter &ask = AppConfirmationCenter::shared();
            ask.cancel();
            m_rig.backend().clearRequests();
            m_rig.activation().reactivate();
            QVERIFY(!ask.hasRequest());
            QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(kRoomList).isEmpty() && !model->isLoading(), 20000);
            QVERIFY(!ask.hasRequest());
            QCOMPARE(held(), saved);
            return;
        }
        const auto kept = [&] {
            // The field too, where it still shows (the element's editor closes under the question).
            const QQuickItem *input = m_rig.item(field);
            return held().contains(typed) && model->activeTab() == SettingsTabs::fromRawValue(tab)
                && (!input || !input->isVisible() || input->property("text").toString() == typed);
        };
        askedBeforeReadingAgain([this] { m_rig.activation().reactivate(); }, kind, kept);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(held(), saved);
        QCOMPARE(UnsavedWork::shared().kinds(), QStringList());
        QCOMPARE(model->activeTab(), SettingsTabs::fromRawValue(tab));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // A second mapping save asked for while the first is out is sent when the first has answered,
    // with what the merchant typed meanwhile; the editor keeps that edit instead of going blank.
    void aSecondMappingSaveIsSentInTurn()
    {
        m_rig.restoreFixture();
        QVERIFY(m_rig.showLoaded(QSize(1512, 1120), true));
        SettingsViewModel *model = m_rig.model();
        QVERIFY(m_rig.open(u"mapping"_s));
        QTRY_VERIFY(!model->editingMappingId().isEmpty());
        model->chooseMapping(u"map-5"_s);
        const QByteArray path = "/app/cvDanmuMapping/updateCvDanmuMapping";
        m_rig.backend().clearRequests();
        // The first answer comes late, so the second save is asked for while it is out.
        m_rig.backend().scriptCall(path, {{}, std::nullopt, 1500});
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = m_rig.item(u"mappingNameField"_s)) && name->isVisible());
        QVERIFY(KeyTyping::replaceText(m_rig.window(), name, u"Mapping one"_s));
        KeyTyping::click(m_rig.window(), m_rig.item(u"saveMappingButton"_s));
        QVERIFY(model->isConfigurationMutationInFlight());
        // Typed and saved again while the first save is out.
        QVERIFY(KeyTyping::replaceText(m_rig.window(), name, u"Mapping two"_s));
        KeyTyping::click(m_rig.window(), m_rig.item(u"saveMappingButton"_s));
        QCOMPARE(model->errorMessage(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_rig.backend().requestsTo(path).size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isConfigurationMutationInFlight(), 10000);
        QVERIFY(KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).first()).contains(u"\"Mapping one\""_s));
        QVERIFY(KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).last()).contains(u"\"Mapping two\""_s));
        QCOMPARE(model->errorMessage(), QString());
        const auto saved = std::find_if(model->mappings().cbegin(), model->mappings().cend(),
                                        [](const MappingGroup &g) { return g.id == u"map-5"_s; });
        QVERIFY(saved != model->mappings().cend());
        QCOMPARE(saved->name, u"Mapping two"_s);
        // Nothing typed after the last save: the editor goes blank as after any save.
        QVERIFY(model->editingMappingId().isEmpty());
        QVERIFY(model->mappingName().isEmpty());
    }

    // A card's title keeps its room beside the rule: never cut or empty at the smallest window,
    // whether the language was chosen before the page was made or changed while it shows.
    void sectionTitlesAreWhole_data()
    {
        QTest::addColumn<bool>("chosenFirst");
        QTest::newRow("chosen before the page is made") << true;
        QTest::newRow("changed while it shows") << false;
    }
    void sectionTitlesAreWhole()
    {
        QFETCH(bool, chosenFirst);
        QStringList cut;
        for (const QString &code : {u"zh-Hans"_s, u"en"_s}) {
            if (chosenFirst)
                AppLocalization::shared().setCode(code);
            QVERIFY(m_rig.showLoaded(QSize(1180, 760)));
            for (const char *tab : {"room", "sort", "blacklist"}) {
                if (QLatin1String(tab) != "room")
                    QVERIFY(m_rig.open(QString::fromLatin1(tab)));
                if (!chosenFirst)
                    AppLocalization::shared().setCode(code);
                m_rig.window()->grabWindow();
                QList<QQuickItem *> pending{m_rig.window()->contentItem()};
                while (!pending.isEmpty()) {
                    QQuickItem *item = pending.takeLast();
                    pending.append(item->childItems());
                    if (item->objectName() == u"sectionTitle" && item->isVisible() &&
                        (item->property("truncated").toBool() || item->width() < 1))
                        cut.append(u"%1 %2: %3"_s.arg(QLatin1String(tab), code, item->property("text").toString()));
                }
                if (!chosenFirst)
                    AppLocalization::shared().setCode(u"zh-Hans"_s);
            }
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    // The header gives way only where it must: at full size (symbols, the tabs' 126-point width)
    // wherever everything fits, compact where the language's titles do not.
    void headerIsCompactOnlyWhereItMustBe_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("compact");
        QTest::newRow("Chinese, large") << QSize(1512, 1120) << u"zh-Hans"_s << false;
        QTest::newRow("Chinese, smallest") << QSize(1180, 760) << u"zh-Hans"_s << false;
        QTest::newRow("English, large") << QSize(1512, 1120) << u"en"_s << false;
        QTest::newRow("English, smallest") << QSize(1180, 760) << u"en"_s << true;
        QTest::newRow("Filipino, smallest") << QSize(1180, 760) << u"fil"_s << true;
    }
    void headerIsCompactOnlyWhereItMustBe()
    {
        QFETCH(QSize, size);
        QFETCH(QString, code);
        QFETCH(bool, compact);
        AppLocalization::shared().setCode(code);
        const auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        QVERIFY(m_rig.showLoaded(size));
        QVERIFY(m_rig.open(u"sort"_s)); // the refresh button shows too
        m_rig.window()->grabWindow();
        QCOMPARE(m_rig.item(u"settingsHeader"_s)->property("compact").toBool(), compact);
        for (const QVariant &tab : m_rig.screen()->stripTabs()) {
            QQuickItem *button = m_rig.item(u"settingsTab-"_s + tab.toMap().value(u"raw"_s).toString());
            QVERIFY(button);
            QCOMPARE(button->property("compact").toBool(), compact);
            if (!compact)
                QVERIFY(button->width() >= 126);
        }
        QVERIFY2(headerFaults().isEmpty(), qPrintable(headerFaults().join(u'\n')));
    }

    // The delete question of a template many rooms use, over the settings screen as the shell
    // shows it: five rooms named (a long name cut), the rest counted, the card whole in every
    // language at the default and the smallest window.
    void deleteQuestionFitsInEveryLanguage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1512x1120") << QSize(1512, 1120);
        QTest::newRow("1180x760") << QSize(1180, 760);
    }
    void deleteQuestionFitsInEveryLanguage()
    {
        QFETCH(QSize, size);
        m_rig.restoreFixture();
        const auto restore = qScopeGuard([this] { m_rig.restoreFixture(); });
        QJsonArray rooms = m_rig.backend().state().value(u"rooms"_s).toArray();
        QJsonObject settings = m_rig.backend().state().value(u"roomSettings"_s).toObject();
        const QString longName = QString(u"超长直播间名称"_s).repeated(40);
        for (int i = 1; i <= 7; ++i) {
            const QString id = u"room-many-%1"_s.arg(i);
            rooms.append(QJsonObject{{u"id"_s, id}, {u"liveType"_s, u"0"_s},
                                     {u"roomName"_s, i == 1 ? longName : u"晚间专场 · 服饰清仓直播间（周末加场）%1"_s.arg(i)}});
            settings.insert(id, QJsonObject{{u"id"_s, id}, {u"templateId"_s, u"tpl-1"_s}});
        }
        m_rig.backend().state().insert(u"rooms"_s, rooms);
        m_rig.backend().state().insert(u"roomSettings"_s, settings);
        // The rooms' own names, shown as written on every page.
        ChineseFixtures::allowOnEnglishPages({longName.left(40), u"晚间专场 · 服饰清仓直播间（周末加场）2"_s,
                                              u"晚间专场 · 服饰清仓直播间（周末加场）3"_s});
        QQuickItem *page = m_rig.showLoaded(size);
        QVERIFY(page);
        QQmlComponent question(qmlEngine(page));
        question.setData("import QtQuick\nimport Nimbrel\nAppConfirmationOverlay { }", QUrl(u"qrc:/Nimbrel/DeleteQuestion.qml"_s));
        std::unique_ptr<QObject> made(question.create());
        auto *overlay = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(overlay, qPrintable(question.errorString()));
        overlay->setParentItem(m_rig.window()->contentItem());
        overlay->setSize(m_rig.window()->size());
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        const auto answered = qScopeGuard([&ask] { ask.cancel(); });
        m_rig.screen()->model()->tagEditor()->confirmDelete(u"tpl-1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(ask.hasRequest(), 20000);
        QQuickItem *card = overlay->findChild<QQuickItem *>(u"confirmationCard"_s);
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible() && card->parentItem()->scale() == 1.0);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = m_rig.window()->grabWindow();
            QVERIFY(picture.save(folder + u"/settings-delete-question-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(code)));
            const QString shown = LocalizationCatalog::shared().text(ask.message(), code);
            // The first room named, cut; the two beyond five counted; no room named twice.
            if (!shown.contains(longName.left(40) + u"…"_s) || shown.contains(longName.left(41))
                || !shown.contains(u"TikTok 主播间"_s) || shown.contains(u"（周末加场）6"_s))
                faults.append(code + u": "_s + shown);
            if (code != u"zh-Hans" && shown.contains(u"另有"_s))
                faults.append(code + u": the count is not translated: "_s + shown);
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(code + u": "_s + fault);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void everyLanguageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("tab");
        for (const QSize size : {QSize(1512, 1120), QSize(1180, 760)})
            for (const char *tab : {"room", "roomTemplateDeleted", "mapping", "sort", "blacklist", "tag", "commentFormat"})
                QTest::newRow(qPrintable(u"%1x%2 %3"_s.arg(size.width()).arg(size.height()).arg(QLatin1String(tab))))
                    << size << QString::fromLatin1(tab);
    }

    void everyLanguageFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, tab);
        // The fixture's own names only: an earlier test's saved names are not the page's texts.
        m_rig.restoreFixture();
        // The first room's template deleted: its configuration says so, in every language.
        const bool templateDeleted = tab == u"roomTemplateDeleted";
        if (templateDeleted) {
            QJsonArray templates = m_rig.backend().state().value(u"tagTemplates"_s).toArray();
            templates.removeAt(0);
            m_rig.backend().state().insert(u"tagTemplates"_s, templates);
        }
        QQuickItem *page = showPage(size);
        QVERIFY(page);
        SettingsViewModel *model = screenOf(page)->model();
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded() && !model->isLoading() && !model->isLoadingRoomSetting(), 20000);
        if (tab != u"room" && !templateDeleted)
            QVERIFY(open(page, tab));
        QQuickItem *notice = m_rig.item(u"roomTemplateNotice"_s);
        QQuickItem *badge = m_rig.item(u"templateStatusBadge"_s);
        if (templateDeleted) {
            QCOMPARE(model->selectedRoomTemplateId(), u"tpl-1"_s);
            QVERIFY(notice && badge);
        }
        if (tab == u"blacklist")
            model->setBlacklistMode(1);
        // The editors draw once the opened template's detail is in.
        if (tab == u"tag")
            QTRY_VERIFY_WITH_TIMEOUT(!model->editingTagTemplateId().isEmpty() && model->tagEditor()->holdsLoadedTemplate(), 20000);
        if (tab == u"commentFormat")
            QTRY_VERIFY_WITH_TIMEOUT(!model->commentEditor()->selectedCommentTemplateId().isEmpty()
                                         && !model->commentEditor()->isLoadingCommentDetail(), 20000);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        // First as made, before any language change lays the page out again.
        m_rig.window()->grabWindow();
        for (const QString &fault : LayoutFit::faults(page) + headerFaults())
            faults.append(u"as made: "_s + fault);
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            if (templateDeleted) {
                const LocalizationCatalog &catalog = LocalizationCatalog::shared();
                QTRY_COMPARE(notice->property("text").toString(),
                             catalog.text(LiveRoomPrintConfig::boundTagTemplateDeletedNotice, code));
                QVERIFY(notice->isVisible());
                // A deleted template is no choice: the room still waits for one.
                QCOMPARE(badge->property("text").toString(), u"待选择"_s);
            } else if (notice) {
                QVERIFY(!notice->isVisible());
            }
            // Grabbing polishes the layouts first: the geometry read below is what the picture shows.
            const QImage picture = m_rig.window()->grabWindow();
            QVERIFY(picture.save(folder + u"/settings-%1-%2x%3-%4.png"_s.arg(tab).arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(page) + headerFaults())
                faults.append(code + u": "_s + fault);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestSettingsPages)

} // namespace tst_settingspages

#include "tst_settingspages.moc"
