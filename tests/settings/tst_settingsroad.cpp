// The settings workspace reaching a running live, headless and on real parts: the settings screen
// and its editors, the live room page on the application's own runtime (printer service, print
// queue, live pipeline, print history), the back-end double, the TikTok double, and a print queue
// of the private CUPS scheduler whose capture device keeps every label. The steps run in order on
// one live, as a merchant walks them: a label prints with the bound tag; the tag is edited, saved
// and bound again, and the next label and the page's thumbnail follow it; a comment rule is made,
// bound, and the live prints exactly the comments its examples said it matches.

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveRoomState.h"
#include "live/config/LiveRoomPrintConfiguration.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "printing/history/LivePrintHistoryController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "support/CupsCaptureQueue.h"
#include "support/LiveFixtures.h"
#include "support/LiveRoadRig.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/settings/CommentRuleEditor.h"
#include "ui/pages/settings/SettingsScreen.h"
#include "ui/pages/settings/TagTemplateEditor.h"

#include <QDir>
#include <QJsonArray>
#include <QImage>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace tst_settingsroad {

namespace {
const QByteArray kPrintPath = "/app/cvLiveTag/printLiveTagV3";
const QString kRoom = u"room-tt"_s;
const QString kTagTemplate = u"tpl-1"_s;
// The room's formats: "a number then 号", and a block rule; its tag is 40 × 30 mm.
const QString kFormatTemplate = u"dt-1"_s;
constexpr int kLabelWidthMm = 40;
constexpr int kLabelHeightMm = 30;
constexpr int waitMs = 60'000;

using LiveFixtures::viewerChat;
} // namespace

class TestSettingsRoad : public QObject, LiveRoadRig {
    Q_OBJECT

public:
    TestSettingsRoad() : LiveRoadRig(u"SettingsRoadLabel"_s, u"Settings Road Label"_s) {}

private:
    std::unique_ptr<LivePrinterCardModel> m_card;
    std::unique_ptr<LiveRoomViewModel> m_page;
    std::unique_ptr<SettingsScreen> m_screen;
    PageActivationState m_settingsActivation;
    QStringList m_toasts; // "kind:text" of the settings screen
    bool m_failedStep = false;
    quint64 m_nextViewer = 1;

    LiveRoomRuntime &runtime() const { return *m_page->runtime(); }
    SettingsViewModel &settings() const { return *m_screen->model(); }

    // The comment, by a new viewer; waits until the page lists it.
    void say(const QString &text)
    {
        const quint64 viewer = m_nextViewer++;
        m_tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(viewer, text)}));
        const QString user = QStringLiteral("Viewer %1").arg(viewer);
        const auto listed = [&] {
            const QList<LiveCommentRow> rows = m_page->comments()->rows();
            return std::any_of(rows.begin(), rows.end(), [&](const LiveCommentRow &row) { return row.user == user; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
    }

    // The comment texts the service was asked to print labels for, in order.
    QStringList printedContents() const
    {
        QStringList contents;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(kPrintPath)) {
            const QJsonArray tags = FakeBackend::jsonBody(request).toObject().value(u"orderTagList"_s).toArray();
            for (const QJsonValue &tag : tags)
                contents.append(tag.toObject().value(u"amount"_s).toString());
        }
        return contents;
    }

    void verifyLabel(const QString &document)
    {
        const QString problem = CupsCaptureQueue::labelProblem(document, kLabelWidthMm, kLabelHeightMm, m_home.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Where the ink of a printed label lies, as fractions of its width and height.
    QPointF inkCentre(const QString &document)
    {
        const QString raster = m_home.filePath(u"centre"_s);
        const auto drawn = CupsCaptureQueue::run(u"pdftoppm"_s, {u"-r"_s, u"203"_s, u"-gray"_s, u"-singlefile"_s, document, raster});
        const QImage page(raster + u".pgm"_s);
        if (drawn.exitCode != 0 || page.isNull())
            return {-1, -1};
        double sumX = 0, sumY = 0, ink = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                if (qGray(page.pixel(x, y)) < 128) {
                    sumX += x;
                    sumY += y;
                    ++ink;
                }
            }
        }
        return ink > 0 ? QPointF(sumX / ink / page.width(), sumY / ink / page.height()) : QPointF(-1, -1);
    }

    // The settings room tab on the live's room, bound as `change` leaves it, saved; the live page
    // then reads the room again.
    void saveRoomBinding(const std::function<void(SettingsViewModel &)> &change)
    {
        SettingsViewModel &model = settings();
        const auto room = std::find_if(model.rooms().begin(), model.rooms().end(),
                                       [](const RoomListItem &item) { return item.id == kRoom; });
        QVERIFY(room != model.rooms().end());
        QVERIFY(waitForTask(model.selectRoom(*room, true)));
        QCOMPARE(model.loadedRoomSettingId(), kRoom);
        change(model);
        const qint64 revision = m_app->roomConfigurationRevision();
        m_toasts.clear();
        waitForTask(model.saveRoom());
        QCOMPARE(m_toasts, QStringList{u"success:直播间配置已保存"_s});
        QCOMPARE(m_app->roomConfigurationRevision(), revision + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->configuration()->isLoadingRoomTemplate(), waitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString problem = startRoad();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        AppConfirmationCenter::shared().cancel();
    }

    void init()
    {
        if (m_failedStep)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_failedStep = true;
    }

    void cleanupTestCase()
    {
        m_screen.reset();
        m_page.reset();
        m_card.reset();
        stopRoad();
    }

    // The live room page on the application's print road, the queue connected in driver mode,
    // and the settings screen shown beside it on the same account.
    void thePagesAreOpen()
    {
        m_card = std::make_unique<LivePrinterCardModel>();
        m_page = std::make_unique<LiveRoomViewModel>();
        m_page->setAppState(m_app.get());
        m_page->useApplicationRuntime();
        m_page->followPrinterCard(m_card.get());
        m_page->setPageActive(true);
        PrinterConnectionViewModel *picker = m_card->connection();
        picker->changeMode(u"driver"_s);
        QTRY_VERIFY_WITH_TIMEOUT(picker->driverMode(), waitMs);
        const auto listed = [this] {
            const QList<PrinterDevice> &devices = m_card->printerDevices();
            return std::any_of(devices.begin(), devices.end(),
                               [this](const PrinterDevice &d) { return d.id == m_queue.printerId(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_card->busy() && !picker->busy() && !picker->disabled(), waitMs);
        picker->setSelectedID(m_queue.printerId());
        picker->connectPressed();
        QTRY_COMPARE_WITH_TIMEOUT(m_card->connectedPrinterId(), m_queue.printerId(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().connectedPrinterId(), m_queue.printerId(), waitMs);

        OrderLabelEditorOperations none;
        m_screen = std::make_unique<SettingsScreen>(none);
        SettingsViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        settings().setHooks(hooks);
        m_screen->setAppState(m_app.get());
        m_screen->setPageActivation(&m_settingsActivation);
        waitForTask(settings().load(false));
        QVERIFY(settings().hasLoaded());
    }

    // The live room asks for the comment rules: the shown settings screen opens that tab at once.
    void theLiveRoomOpensTheCommentRules()
    {
        QSignalSpy asked(m_page.get(), &LiveRoomViewModel::settingsRequested);
        m_settingsActivation.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(!settings().isLoading(), waitMs);
        m_page->configuration()->openCommentTemplatePicker();
        m_page->configuration()->manageCommentTemplates();
        QCOMPARE(asked.size(), 1);
        QVERIFY(!m_app->pendingSettingsDestination().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(settings().activeTab(), SettingsTab::commentFormat, waitMs);
    }

    // The room's bound tag prints the first order of the live.
    void theLivePrintsWithTheBoundTag()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_page->hasLoaded() && !m_page->isLoadingRooms(), waitMs);
        const int row = [this] {
            for (int i = 0; i < m_page->roomList()->rowCount(); ++i) {
                if (m_page->roomList()->rooms().at(i).id == kRoom)
                    return i;
            }
            return -1;
        }();
        QVERIFY(row >= 0);
        m_page->selectRoomAt(row);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().printConfig().printTagWidth, qint64(kLabelWidthMm), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->configuration()->isLoadingRoomTemplate(), waitMs);
        waitForTask(m_page->startLive());
        QVERIFY2(!m_page->liveRecordId().isEmpty(), qPrintable(runtime().state().errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(m_tiktok->hasOpenConnection(), waitMs);
        m_page->preferences()->setPrintMode(u"auto"_s);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);

        say(u"8号"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(1), waitMs);
        verifyLabel(m_queue.documents().last());
        // The tag's elements stand at its left edge.
        QVERIFY(inkCentre(m_queue.documents().last()).x() < 0.5);
        QCOMPARE(printedContents(), QStringList{u"8号"_s});

        // The service's label as the double resolves it: each element's title before the order's
        // own values (the buyer's number, the viewer's name), not the template's samples.
        const HttpRecordedRequest asked = m_backend.requestsTo(kPrintPath).last();
        const QJsonObject tag = FakeBackend::jsonBody(asked).toObject().value(u"orderTagList"_s).toArray().first().toObject();
        const QJsonObject answer = QJsonDocument::fromJson(m_backend.routeFor(kPrintPath)(asked).body).object();
        const QJsonArray elements = answer.value(u"data"_s).toArray().first().toObject().value(u"elements"_s).toArray();
        const QString shortId = tag.value(u"shortId"_s).toString();
        const QString number = !shortId.isEmpty() ? shortId
            : QString::number(m_backend.state().value(u"buyerNumbers"_s).toObject().value(tag.value(u"orderNameId"_s).toString()).toInt());
        QCOMPARE(elements.size(), 2);
        QCOMPARE(elements.at(0).toObject().value(u"text"_s).toString(), u"用户编号 "_s + number);
        QCOMPARE(elements.at(1).toObject().value(u"text"_s).toString(), u"昵称 "_s + tag.value(u"orderName"_s).toString());
        QVERIFY(number != u"1"_s);
    }

    // The merchant turns the tag half a turn and saves it, then saves the room bound to it: the
    // live's next label prints turned and the page's thumbnail draws the saved layout. (The size
    // stays: the queue's paper is the tag's, and a label of another size is refused before it
    // is sent.)
    void anEditedTagReachesTheLive()
    {
        TagTemplateEditor &editor = *settings().tagEditor();
        const auto layout = [&editor] { return editor.layoutValue().value<TagLayout>(); };
        waitForTask(settings().editTagTemplate(kTagTemplate));
        QTRY_VERIFY_WITH_TIMEOUT(editor.holdsLoadedTemplate(), waitMs);
        QCOMPARE(layout().rotate, qint64(0));
        editor.setRotate(180);
        const TagLayout edited = layout();
        m_toasts.clear();
        waitForTask(editor.save());
        QVERIFY2(m_toasts.filter(u"error:"_s).isEmpty(), qPrintable(m_toasts.join(u'\n')));
        // Reopened, it is what was saved.
        waitForTask(settings().editTagTemplate(u"tpl-2"_s));
        waitForTask(settings().editTagTemplate(kTagTemplate));
        QCOMPARE(layout().rotate, qint64(180));

        saveRoomBinding([](SettingsViewModel &model) { model.chooseTagTemplate(kTagTemplate); });
        QTRY_VERIFY_WITH_TIMEOUT(m_page->configuration()->currentLabelThumbnail().value(u"rotated"_s).toBool(), waitMs);

        // The thumbnail's label view draws the layout the room now prints.
        const TagLayout shown =
            m_page->configuration()->currentLabelThumbnail().value(u"layout"_s).value<TagLayout>();
        QCOMPARE(shown.rotate, qint64(180));
        // An element stored without an id gets a new one at each read: compare what prints.
        const auto elementsOf = [](const TagLayout &tag) {
            QStringList elements;
            for (const TagElement &element : tag.elements)
                elements.append(u"%1 %2 %3,%4"_s.arg(element.tagElementType, element.elementValue).arg(element.x).arg(element.y));
            return elements;
        };
        QCOMPARE(elementsOf(shown), elementsOf(edited));

        say(u"9号"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), qsizetype(2), waitMs);
        verifyLabel(m_queue.documents().last());
        // Turned: the elements now stand at the right edge.
        QVERIFY(inkCentre(m_queue.documents().last()).x() > 0.5);
    }

    // A contains rule made in the editor and bound in place of the room's format: the live prints
    // the comments the editor's examples call a match, and no other.
    void aSavedCommentRuleDecidesWhatPrints()
    {
        CommentRuleEditor &editor = *settings().commentEditor();
        editor.startNewCommentTemplate();
        editor.setCommentRuleMode(CommentRuleEditor::containsMode);
        editor.setFieldText(editor.commentRules().first(), u"value"_s, u"要"_s);
        editor.setDanmuTemplateName(u"想要"_s);
        QVERIFY(editor.canSaveComment());
        m_toasts.clear();
        waitForTask(editor.saveCommentTemplate());
        QCOMPARE(m_toasts.value(0), u"success:"_s + CommentRuleEditor::savedMessage);
        const QString ruleId = editor.selectedCommentTemplateId();
        QVERIFY(!ruleId.isEmpty());

        // What the examples say of three comments.
        const QStringList comments{u"我要两件"_s, u"7号"_s, u"要退款"_s};
        QStringList expected;
        for (const QString &comment : comments) {
            const CommentExamples::PreviewRow verdict = editor.evaluateCurrentComment(comment);
            if (verdict.matched)
                expected.append(comment);
        }
        QCOMPARE(expected, (QStringList{u"我要两件"_s, u"要退款"_s}));
        // The room keeps its block rule, so the refund request is blocked in the live.
        expected.removeAll(u"要退款"_s);

        saveRoomBinding([&ruleId](SettingsViewModel &model) {
            model.toggleCommentTemplate(kFormatTemplate);
            model.toggleCommentTemplate(ruleId);
        });
        QTRY_VERIFY_WITH_TIMEOUT(m_page->configuration()->currentCommentTemplateNames().contains(u"想要"_s), waitMs);

        const qsizetype before = m_queue.documents().size();
        for (const QString &comment : comments)
            say(comment);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), before + expected.size(), waitMs);
        // Every comment was judged before the last label: nothing else is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(runtime().state().printingCommentIds.isEmpty(), waitMs);
        QCOMPARE(printedContents().mid(2), expected);
        QCOMPARE(m_queue.documents().size(), before + expected.size());
    }

    // The bound rule edited and saved, the room not saved again: the service's room holds the
    // rule's id, so the live's next comments are judged by the edit.
    void anEditedRuleReachesTheLiveWithoutARoomSave()
    {
        CommentRuleEditor &editor = *settings().commentEditor();
        QVERIFY(!editor.selectedCommentTemplateId().isEmpty());
        editor.setFieldText(editor.commentRules().first(), u"value"_s, u"买"_s);
        QVERIFY(editor.canSaveComment());
        const qsizetype roomSaves = m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size();
        const qint64 revision = m_app->roomConfigurationRevision();
        m_toasts.clear();
        waitForTask(editor.saveCommentTemplate());
        QCOMPARE(m_toasts.value(0), u"success:"_s + CommentRuleEditor::savedMessage);
        QCOMPARE(m_app->roomConfigurationRevision(), revision + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->configuration()->isLoadingRoomTemplate(), waitMs);
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size(), roomSaves);

        const qsizetype printed = printedContents().size();
        const qsizetype before = m_queue.documents().size();
        say(u"我要一件"_s);
        say(u"我买一件"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), before + 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(runtime().state().printingCommentIds.isEmpty(), waitMs);
        QCOMPARE(printedContents().mid(printed), QStringList{u"我买一件"_s});
        verifyLabel(m_queue.documents().last());
    }

    // The tag's title and size edited and saved, the room not saved again: the service brings
    // every room bound to the tag up to date, and the live's next label has the new title on the
    // new paper (a size with decimals prints at the whole millimetres the live sends).
    void anEditedTagReachesTheLiveWithoutARoomSave()
    {
        TagTemplateEditor &editor = *settings().tagEditor();
        waitForTask(settings().editTagTemplate(kTagTemplate));
        QTRY_VERIFY_WITH_TIMEOUT(editor.holdsLoadedTemplate(), waitMs);
        const TagLayout opened = editor.layoutValue().value<TagLayout>();
        const auto number = std::find_if(opened.elements.begin(), opened.elements.end(),
                                         [](const TagElement &e) { return e.tagElementType == u"UNIQUE_NUMBER"_s; });
        QVERIFY(number != opened.elements.end());
        QCOMPARE(number->elementKey, u"用户编号"_s);
        editor.setElementKey(number->id.toString(), u"No."_s);
        QVERIFY(editor.setTagWidthText(u"60.4"_s));
        QVERIFY(editor.setTagHeightText(u"89.6"_s));
        const QString saved = editor.layoutValue().value<TagLayout>().jsonString();
        const qsizetype roomSaves = m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size();
        const qint64 revision = m_app->roomConfigurationRevision();
        m_toasts.clear();
        waitForTask(editor.save());
        QCOMPARE(m_toasts.value(0), u"success:标签模板已保存"_s);
        QCOMPARE(m_app->roomConfigurationRevision(), revision + 1);
        QCOMPARE(m_backend.requestsTo("/app/cvUserRoom/updateCvUserRoomPostage").size(), roomSaves);
        // Every room bound to the tag, not only the live's.
        const QJsonObject rooms = m_backend.state().value(u"roomSettings"_s).toObject();
        QStringList bound;
        for (auto it = rooms.begin(); it != rooms.end(); ++it) {
            if (it.value().toObject().value(u"templateId"_s) == kTagTemplate) {
                bound.append(it.key());
                QCOMPARE(it.value().toObject().value(u"templateLayout"_s).toString(), saved);
            }
        }
        QCOMPARE(bound.size(), 2);

        // The live page reads the room again: its card draws the saved tag at the size it prints.
        LiveRoomPrintConfiguration &configuration = *m_page->configuration();
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().printConfig().printTagWidth, qint64(60), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!configuration.isLoadingRoomTemplate(), waitMs);
        QCOMPARE(runtime().state().printConfig().printTagHeight, qint64(90));
        QCOMPARE(configuration.currentTagSizeLine(), u"60 × 90 mm · 203 DPI"_s);
        QVERIFY(!configuration.roomTemplateOutdated());
        const TagLayout shown = configuration.currentLabelThumbnail().value(u"layout"_s).value<TagLayout>();
        QVERIFY(std::any_of(shown.elements.begin(), shown.elements.end(),
                            [](const TagElement &e) { return e.elementKey == u"No."_s; }));

        // The queue refuses a label its loaded paper is not: the merchant loads 60 x 90 mm labels
        // and says so in the queue's print settings.
        const CupsCaptureQueue::ToolResult paper = CupsCaptureQueue::run(
            u"lpadmin"_s, {u"-p"_s, m_queue.name(), u"-o"_s, u"PageSize=w170h255"_s});
        QVERIFY2(paper.exitCode == 0, qPrintable(paper.output));
        const qsizetype before = m_queue.documents().size();
        // The room now orders by the rule edited above.
        say(u"我买两件"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), before + 1, waitMs);
        const QString problem = CupsCaptureQueue::labelProblem(m_queue.documents().last(), 60, 90, m_home.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const HttpRecordedRequest asked = m_backend.requestsTo(kPrintPath).last();
        QCOMPARE(FakeBackend::jsonBody(asked).toObject().value(u"tagSizeWidth"_s).toInteger(), qint64(60));
        const QJsonObject answer = QJsonDocument::fromJson(m_backend.routeFor(kPrintPath)(asked).body).object();
        const QJsonObject label = answer.value(u"data"_s).toArray().first().toObject();
        QVERIFY(label.value(u"elements"_s).toArray().first().toObject().value(u"text"_s).toString().startsWith(u"No. "_s));
    }

    // A service that left a bound room's copy behind after a tag save: the page says that the
    // room prints its old copy rather than print it silently.
    void aRoomLeftBehindSaysSo()
    {
        QJsonObject rooms = m_backend.state().value(u"roomSettings"_s).toObject();
        QJsonObject room = rooms.value(kRoom).toObject();
        room.insert(u"templateLayout"_s, FakeBackend::defaultFixture().value(u"roomSettings"_s).toObject()
                                             .value(kRoom).toObject().value(u"templateLayout"_s));
        rooms.insert(kRoom, room);
        m_backend.state().insert(u"roomSettings"_s, rooms);
        m_app->notifyRoomConfigurationChanged(QString());
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().printConfig().printTagWidth, qint64(kLabelWidthMm), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->configuration()->isLoadingRoomTemplate(), waitMs);
        QVERIFY(m_page->configuration()->roomTemplateOutdated());
    }
};

NIMBREL_TEST_MAIN(TestSettingsRoad)

} // namespace tst_settingsroad

#include "tst_settingsroad.moc"
