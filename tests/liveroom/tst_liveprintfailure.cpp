// A live whose printer fails, on real parts: the page's view model on the application's own print
// road, the back-end and TikTok doubles, a queue of the private CUPS scheduler (stopped with
// cupsdisable) and the USB label printer double (its file's folder taken away). An automatic
// label fails; the printer card says the printer is not ready and why; every failure text reads
// in the merchant's language; the printer comes back and one click on the row prints the kept
// label once. The printer card's controls act on the printer the card shows, and with orders
// waiting for a printer every question about them keeps its place and is never answered by a
// bare Return; the card and the question drawn in a window by the application's own views.

#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "core/PlatformName.h"
#include "core/FlexibleValues.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/transport/PrinterError.h"
#include "printing/transport/PrinterService.h"
#include "printing/transport/UsbLabelPrinterDouble.h"
#include "support/LiveFixtures.h"
#include "support/LiveRoadRig.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/CatalogTranslator.h"
#include "ui/shell/AppShellController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>

#include "runner/TestRegistry.h"

#include <memory>

namespace tst_liveprintfailure {

namespace {
const QByteArray kPrintPath = "/app/cvLiveTag/printLiveTagV3";
const QString kRoom = QStringLiteral("room-tt");
constexpr quint64 kTikTokRoom = 7;
constexpr int waitMs = 60'000;
} // namespace

class TestLivePrintFailure : public QObject, LiveRoadRig {
    Q_OBJECT

public:
    TestLivePrintFailure() : LiveRoadRig(QStringLiteral("LiveFailureLabel"), QStringLiteral("Live Failure Label")) {}

private:
    std::unique_ptr<LivePrinterCardModel> m_card;
    std::unique_ptr<LiveRoomViewModel> m_page;
    quint64 m_nextViewer = 1;
    // The printer card and the application's question layer, drawn over the test's models.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_view;

    LiveRoomRuntime &runtime() const { return *m_page->runtime(); }
    LivePrintHistoryController &history() const { return m_page->runtime()->history(); }
    QString usbFolder() const { return m_home.filePath(QStringLiteral("usb")); }
    QString usbFile() const { return QDir(usbFolder()).filePath(QStringLiteral("label-printer.bin")); }
    qint64 usbBytes() const { return QFileInfo(usbFile()).size(); }

    // Labels the service was asked to make.
    qsizetype labelsAsked() const { return m_backend.requestsTo(kPrintPath).size(); }

    QString findRow(const QString &user) const
    {
        for (const LiveCommentRow &row : m_page->comments()->rows()) {
            if (row.user == user)
                return row.id;
        }
        return {};
    }

    // The next viewer orders; the id of its listed row, empty when it is not listed.
    QString sayOrder()
    {
        const quint64 viewer = m_nextViewer++;
        const QString user = QStringLiteral("Viewer %1").arg(viewer);
        if (m_tiktok->sendBinaryToRoom(kTikTokRoom, FakeTikTok::chatFrame({LiveFixtures::viewerChat(
                                                        viewer, QStringLiteral("%1号").arg(20 + viewer))}))
            != 1)
            return {};
        if (!QTest::qWaitFor([&] { return !findRow(user).isEmpty(); }, scaledWaitMs(waitMs)))
            return {};
        return findRow(user);
    }

    QString rowHistoryState(const QString &id) const
    {
        const auto row = m_page->comments()->row(id);
        return row ? row->historyState : u"not listed"_qs;
    }

    // The messages of every event of the comment's history record, as the database holds them.
    QStringList historyMessages(const QString &user) const
    {
        QStringList messages;
        for (const LivePrintHistoryRecord &record : storedHistory(history().store(), history().account())) {
            if (record.user != user)
                continue;
            for (const LivePrintHistoryEvent &event : record.events)
                messages.append(event.message);
        }
        return messages;
    }

    // The desktop's double-click interval for the rest of the scope: a long one makes two presses one
    // double click however slowly the machine runs, none makes every press a click of its own.
    [[nodiscard]] static auto doubleClickInterval(int ms)
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        const int before = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(ms);
        return qScopeGuard([hints, before] { hints->setMouseDoubleClickInterval(before); });
    }

    void awaitPrinterCardIdle()
    {
        PrinterConnectionViewModel *picker = m_card->connection();
        QTRY_VERIFY_WITH_TIMEOUT(!m_card->busy() && !picker->busy() && !picker->disabled(), waitMs);
    }

    // The merchant connects the printer on the card, in its mode.
    void connectPrinter(const QString &mode, const QString &printerId)
    {
        LiveRoadRig::connectPrinter(*m_card, runtime().state(), mode, printerId);
    }

    static QQuickItem *findNamed(QQuickItem *item, const QString &name)
    {
        if (!item || item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findNamed(child, name))
                return found;
        }
        return nullptr;
    }
    static QColor drawnTextColour(const QQuickItem *button)
    {
        const auto *text = button->property("contentItem").value<QQuickItem *>();
        return text ? text->property("color").value<QColor>() : QColor();
    }
    // The text colour the style gives the button's disabled state.
    static QColor disabledButtonText(const QQuickItem *button)
    {
        const auto *palette = button->property("palette").value<QObject *>();
        const auto *disabled = palette ? palette->property("disabled").value<QObject *>() : nullptr;
        return disabled ? disabled->property("buttonText").value<QColor>() : QColor();
    }
    QQuickItem *named(const QString &name) const { return m_window ? findNamed(m_window->contentItem(), name) : nullptr; }

    // The printer card and the question layer in a 1180 × 760 window; false when they did not show.
    bool showViews()
    {
        if (m_window)
            return true;
        m_engine = std::make_unique<QQmlEngine>();
        CatalogTranslator::installLiveTranslation(*m_engine);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Nimbrel\n"
                          "Item { id: root; property LivePrinterCardModel cardModel\n"
                          "LivePrinterCard { x: 16; y: 16; width: 320; model: root.cardModel }\n"
                          "AppConfirmationOverlay { anchors.fill: parent } }",
                          QUrl(u"qrc:/Nimbrel/LivePrintFailureViews.qml"_qs));
        m_view.reset(component.createWithInitialProperties({{u"cardModel"_qs, QVariant::fromValue(m_card.get())}}));
        auto *root = qobject_cast<QQuickItem *>(m_view.get());
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1180, 760);
        root->setParentItem(m_window->contentItem());
        root->setSize(m_window->size());
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) && QTest::qWaitFor([&] { return frames.count() > 0; }, scaledWaitMs(waitMs));
    }

    // The question's card once it has come in whole and has the keyboard.
    QQuickItem *shownQuestion()
    {
        QQuickItem *card = named(u"confirmationCard"_qs);
        QQuickItem *overlay = named(u"confirmationOverlay"_qs);
        QQuickItem *presentation = named(u"confirmationPresentation"_qs);
        if (!card || !overlay || !presentation)
            return nullptr;
        const bool shown = QTest::qWaitFor([&] {
            return AppConfirmationCenter::shared().hasRequest() && card->isVisible() && card->parentItem()->scale() == 1.0
                   && presentation->opacity() == 1.0 && overlay->hasActiveFocus();
        }, scaledWaitMs(waitMs));
        return shown ? card : nullptr;
    }

    // The queue connected again (on its tab): what waits prints.
    void connectQueue()
    {
        if (m_card->connectedPrinterId() != m_queue.printerId() || m_card->connection()->storedMode() != u"driver")
            connectPrinter(u"driver"_qs, m_queue.printerId());
    }

    // No printer: the merchant disconnects the queue on its tab, once it holds none of our labels.
    void disconnectQueue()
    {
        if (m_card->connectedPrinterId().isEmpty())
            return;
        connectQueue();
        QCOMPARE(m_card->connectedPrinterId(), m_queue.printerId());
        QTRY_COMPARE_WITH_TIMEOUT(
            waitForTask(PrinterService::shared().driverService()->pendingJobs(m_queue.printerId())), 0, waitMs);
        awaitPrinterCardIdle();
        m_card->connection()->disconnectPressed();
        QTRY_VERIFY_WITH_TIMEOUT(m_card->connectedPrinterId().isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(runtime().state().connectedPrinterId().isEmpty(), waitMs);
        awaitPrinterCardIdle();
    }

    // An order that waits for a printer; its row's id, empty on failure.
    QString orderWaitingForAPrinter()
    {
        disconnectQueue();
        if (QTest::currentTestFailed())
            return {};
        const QString id = sayOrder();
        if (id.isEmpty() || !QTest::qWaitFor([&] { return rowHistoryState(id) == u"waiting"_qs; }, scaledWaitMs(waitMs)))
            return {};
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(u"Basic"_qs);
        // Read when the printer service is made: its USB bus is the label printer double.
        qputenv(UsbLabelPrinterDouble::fileVariable.toUtf8().constData(), usbFile().toUtf8());
        QVERIFY(QDir().mkpath(usbFolder()));
        const QString problem = startRoad();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        m_card = std::make_unique<LivePrinterCardModel>();
        m_page = std::make_unique<LiveRoomViewModel>();
        LiveRoomViewModel &page = *m_page;
        page.setAppState(m_app.get());
        page.useApplicationRuntime();
        page.followPrinterCard(m_card.get());
        page.setPageActive(true);
        connectPrinter(u"driver"_qs, m_queue.printerId());
        selectRoom(page, kRoom);
        if (QTest::currentTestFailed())
            return;
        waitForTask(page.startLive());
        QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(runtime().state().errorText()));
        QTRY_COMPARE_WITH_TIMEOUT(m_tiktok->receivedOfType(u"im_enter_room"_qs).size(), qsizetype(1), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().state().socketStatus, LiveSocketStatus::Open, waitMs);
        page.preferences()->setPrintMode(u"auto"_qs);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
    }

    void cleanupTestCase()
    {
        AppConfirmationCenter::shared().cancel();
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        CupsCaptureQueue::run(QStringLiteral("cupsenable"), {m_queue.name()});
        if (m_page)
            waitForTask(m_page->finishLive());
        m_page.reset();
        m_card.reset();
        stopRoad();
        CupsCaptureQueue::run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_queue.name()});
    }

    void aFailedLabelPrintsOnceFromItsRow_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("guidance");
        QTest::newRow("stopped queue") << false << PrinterTexts::driverOffline << u"请启动打印队列后点击原弹幕重试"_qs;
        QTest::newRow("USB printer gone") << true << u"USB 打印机写入失败"_qs << u"请重新连接打印机后点击原弹幕重试"_qs;
    }

    void aFailedLabelPrintsOnceFromItsRow()
    {
        QFETCH(bool, usb);
        QFETCH(QString, reason);
        QFETCH(QString, guidance);
        QVERIFY(showViews());
        if (usb)
            connectPrinter(u"usb"_qs, UsbLabelPrinterDouble::printerID);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_card->printerFault().isEmpty());
        const qsizetype documents = m_queue.documents().size();
        const qint64 bytes = usbBytes();

        // The printer fails: the queue stopped, the USB printer takes nothing.
        if (usb)
            QVERIFY(QDir(usbFolder()).removeRecursively());
        else
            QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsdisable"), {m_queue.name()}).exitCode, 0);
        QStringList toasts;
        const QMetaObject::Connection toasting = connect(&AppToastCenter::shared(), &AppToastCenter::toastChanged, this,
                                                         [&toasts] {
                                                             if (AppToastCenter::shared().hasToast())
                                                                 toasts.append(AppToastCenter::shared().text());
                                                         });
        const auto disconnectToasts = qScopeGuard([&] { disconnect(toasting); });
        const quint64 viewer = m_nextViewer;
        const QString user = QStringLiteral("Viewer %1").arg(viewer);
        const QString id = sayOrder();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"failed"_qs, waitMs);
        QCOMPARE(labelsAsked(), qsizetype(viewer));

        // The card says what is true: connected, not ready, and why.
        QCOMPARE(m_card->connectedPrinterId(), usb ? UsbLabelPrinterDouble::printerID : m_queue.printerId());
        QTRY_COMPARE_WITH_TIMEOUT(m_card->printerFault(), reason, waitMs);
        QQuickItem *drawnCard = named(u"livePrinterCard"_qs);
        QQuickItem *drawnFault = named(u"livePrinterFault"_qs);
        QVERIFY(drawnCard && drawnFault);
        QTRY_VERIFY(drawnFault->isVisible());
        PrinterConnectionBadgeModel badge;
        badge.setPrinters(m_card->printers());
        badge.setSelectedID(m_card->selectedPrinterId());
        badge.setConnectedID(m_card->connectedPrinterId());
        QCOMPARE(badge.fault(), reason);
        QVERIFY(badge.connected());
        QVERIFY(!badge.ready());
        QCOMPARE(badge.text(), PrinterConnectionBadgeModel::notReadyText);
        // The lines under the badge agree with it: the reason, and no "connected" mark.
        QCOMPARE(m_card->faultLine(), reason);
        QVERIFY(m_card->connection()->connected());
        QVERIFY(!m_card->connection()->ready());

        // Every failure text reads in the merchant's language, the reason included.
        QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), waitMs);
        const QStringList messages = historyMessages(user);
        QVERIFY(messages.size() >= 2);
        QVERIFY(std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(reason); }));
        // What helps is said once, and no setting is named: none changed.
        QVERIFY2(std::any_of(toasts.begin(), toasts.end(), [&](const QString &t) { return t.contains(guidance); }),
                 qPrintable(toasts.join(u" | "_qs)));
        QVERIFY(std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(guidance); }));
        for (const QString &text : toasts + messages)
            QVERIFY2(!text.contains(u"恢复原设置"_qs) && text.count(u"重试"_qs) <= 1, qPrintable(text));
        const QModelIndex row = m_page->comments()->index(int(m_page->comments()->rows().indexOf(*m_page->comments()->row(id))));
        const QString status = m_page->comments()->data(row, LiveCommentListModel::StatusTextRole).toString();
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        for (const QString &code : {u"en"_qs, u"th"_qs}) {
            AppLocalization::shared().setCode(code);
            QStringList shown{L10n::tr(status), L10n::tr(m_card->printerFault()), L10n::tr(badge.text())};
            for (const QString &text : std::as_const(toasts))
                shown.append(L10n::tr(text));
            for (const QString &message : messages)
                shown.append(L10n::tr(message));
            for (const QString &text : std::as_const(shown))
                QVERIFY2(!containsIdeograph(text), qPrintable(code + u": "_qs + text));
        }

        (void)m_window->grabWindow();
        const qreal faultHeight = drawnCard->height();

        // The printer is back; the USB printer is connected again, which the card takes as ready.
        if (usb) {
            // In the other mode the card lists other printers: the USB printer's reason is not
            // shown above a "not connected" badge.
            PrinterConnectionViewModel *picker = m_card->connection();
            picker->changeMode(u"driver"_qs);
            QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), u"driver"_qs, waitMs);
            awaitPrinterCardIdle();
            QVERIFY(!picker->connected());
            QCOMPARE(m_card->faultLine(), QString());
            QVERIFY(QDir().mkpath(usbFolder()));
            connectPrinter(u"usb"_qs, UsbLabelPrinterDouble::printerID);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_card->printerFault().isEmpty());
            QVERIFY(m_card->faultLine().isEmpty());
            QVERIFY(m_card->connection()->ready());
            // Nor does a toast go on telling of the failure.
            QVERIFY(!AppToastCenter::shared().hasToast() || AppToastCenter::shared().kind() != AppToastKind::error);
        } else {
            QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsenable"), {m_queue.name()}).exitCode, 0);
            QCOMPARE(m_card->printerFault(), reason);
        }
        // One click on the row prints the kept label once, made as it was: the service is not asked again.
        const auto interval = doubleClickInterval(60'000);
        m_page->commentClicked(id);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        if (usb) {
            QVERIFY(usbBytes() > bytes);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + 1, waitMs);
        }
        // The second press of a double click, after the kept label has already gone, is the same click.
        const QString record = history().recordID(id);
        const qint64 printed = usbBytes();
        m_page->commentClicked(id);
        QVERIFY(runtime().state().pendingManualHistoryIDs.isEmpty());
        QCOMPARE(history().recordID(id), record);
        QCOMPARE(rowHistoryState(id), u"sent"_qs);
        QCOMPARE(usbBytes(), printed);
        QCOMPARE(labelsAsked(), qsizetype(viewer));
        QTRY_VERIFY_WITH_TIMEOUT(m_card->printerFault().isEmpty(), waitMs);
        QVERIFY(m_card->faultLine().isEmpty());
        QVERIFY(m_card->connection()->ready());
        if (!usb) {
            // The card keeps the room of the reason it showed: the page below it does not move.
            (void)m_window->grabWindow();
            QCOMPARE(drawnCard->height(), faultHeight);
        }
        QVERIFY(badge.ready());
        QCOMPARE(badge.text(), u"已连接"_qs);
        QVERIFY(!m_page->comments()->row(id)->printFailed);
        if (usb)
            connectPrinter(u"driver"_qs, m_queue.printerId());
    }

    // In Manual, a double click on a fresh order prints it once, though the first click's label has
    // gone before the second press; a later click on the printed row is the merchant's reprint.
    void aDoubleClickOnAFreshRowPrintsOnce()
    {
        m_page->preferences()->setPrintMode(u"manual"_qs);
        const auto automatic = qScopeGuard([this] { m_page->preferences()->setPrintMode(u"auto"_qs); });
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Manual);
        const qsizetype documents = m_queue.documents().size();
        const QString id = sayOrder();
        QVERIFY(!id.isEmpty());
        QCOMPARE(rowHistoryState(id), QString());

        {
            const auto interval = doubleClickInterval(60'000);
            m_page->commentClicked(id);
            QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + 1, waitMs);
            const QString record = history().recordID(id);
            m_page->commentClicked(id);
            QVERIFY(runtime().state().pendingManualHistoryIDs.isEmpty());
            QCOMPARE(history().recordID(id), record);
        }
        const auto interval = doubleClickInterval(0);
        m_page->commentClicked(id);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + 2, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
    }

    // The merchant switches the card's tab to the other mode mid-live: the badge says that mode has
    // no printer connected, and the card names the printer the next orders still go to.
    void theCardNamesThePrinterLabelsGoTo_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::newRow("USB printer, driver tab") << true;
        QTest::newRow("queue, USB tab") << false;
    }

    void theCardNamesThePrinterLabelsGoTo()
    {
        QFETCH(bool, usb);
        const QString inUse = usb ? UsbLabelPrinterDouble::printerID : m_queue.printerId();
        const QString mode = usb ? u"usb"_qs : u"driver"_qs;
        const QString shown = usb ? u"driver"_qs : u"usb"_qs;
        // A mode switch waits until the connected queue holds none of the labels printed before.
        QTRY_VERIFY_WITH_TIMEOUT(
            CupsCaptureQueue::run(QStringLiteral("lpstat"), {u"-o"_qs, m_queue.name()}).output.trimmed().isEmpty(), waitMs);
        connectPrinter(mode, inUse);
        if (QTest::currentTestFailed())
            return;
        const auto back = qScopeGuard([this] { connectPrinter(u"driver"_qs, m_queue.printerId()); });
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        QCOMPARE(m_card->routeLine(), QString());

        PrinterConnectionViewModel *picker = m_card->connection();
        picker->changeMode(shown);
        QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), shown, waitMs);
        awaitPrinterCardIdle();

        // "Not connected" stays true for the shown mode.
        PrinterConnectionBadgeModel badge;
        badge.setPrinters(m_card->printers());
        badge.setSelectedID(m_card->selectedPrinterId());
        badge.setConnectedID(m_card->connectedPrinterId());
        QVERIFY(!badge.connected());
        QCOMPARE(badge.text(), u"未连接"_qs);
        QVERIFY(!picker->connected());
        // The printer in use is named, with its mode, and it is the one the live prints to.
        QCOMPARE(runtime().state().connectedPrinterId(), inUse);
        const QString name = m_card->connectedPrinterName();
        QVERIFY(!name.isEmpty());
        const QString line = m_card->routeLine();
        QCOMPARE(line, usb ? AppText::fill(LivePrinterCardModel::routeUsbPattern, {AppText::verbatim(name)})
                           : AppText::fill(LivePrinterCardModel::routeDriverPattern,
                                           {AppText::platformName(), AppText::verbatim(name)}));
        {
            const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
            for (const QString &code : {u"en"_qs, u"th"_qs}) {
                AppLocalization::shared().setCode(code);
                const QString text = L10n::tr(line);
                QVERIFY2(!containsIdeograph(text) && text.contains(name), qPrintable(code + u": "_qs + text));
            }
        }

        const qsizetype documents = m_queue.documents().size();
        const qint64 bytes = usbBytes();
        const QString id = sayOrder();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        if (usb) {
            QTRY_VERIFY_WITH_TIMEOUT(usbBytes() > bytes, waitMs);
            QCOMPARE(m_queue.documents().size(), documents);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + 1, waitMs);
            QCOMPARE(usbBytes(), bytes);
        }
        QCOMPARE(m_card->routeLine(), line);

        // Back on the printer's own tab the badge says it; the line has nothing to add.
        QTRY_VERIFY_WITH_TIMEOUT(
            CupsCaptureQueue::run(QStringLiteral("lpstat"), {u"-o"_qs, m_queue.name()}).output.trimmed().isEmpty(), waitMs);
        picker->changeMode(mode);
        QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), mode, waitMs);
        awaitPrinterCardIdle();
        QTRY_VERIFY_WITH_TIMEOUT(picker->connected(), waitMs);
        QCOMPARE(m_card->routeLine(), QString());
    }

    // With the USB printer connected and the card switched to the queue tab ("not connected"),
    // Disconnect acts on nothing the tab shows: it is disabled, a press does nothing, and labels
    // still go to the USB printer. Back on its own tab it disconnects that printer again.
    void disconnectActsOnlyOnTheShownTabsPrinter()
    {
        QVERIFY(showViews());
        QTRY_VERIFY_WITH_TIMEOUT(
            CupsCaptureQueue::run(QStringLiteral("lpstat"), {u"-o"_qs, m_queue.name()}).output.trimmed().isEmpty(), waitMs);
        connectPrinter(u"usb"_qs, UsbLabelPrinterDouble::printerID);
        if (QTest::currentTestFailed())
            return;
        const auto back = qScopeGuard([this] { connectQueue(); });
        PrinterConnectionViewModel *picker = m_card->connection();
        QQuickItem *button = named(u"disconnectButton"_qs);
        QVERIFY(button);
        QTRY_VERIFY(picker->canDisconnect() && button->isEnabled());
        const QColor acting = drawnTextColour(button);

        picker->changeMode(u"driver"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), u"driver"_qs, waitMs);
        awaitPrinterCardIdle();
        QVERIFY(!picker->connected());
        QVERIFY(!picker->canDisconnect());
        QTRY_VERIFY(!button->isEnabled());
        // And it looks it: drawn as the style draws a disabled button, not in its red.
        QCOMPARE(drawnTextColour(button), disabledButtonText(button));
        QVERIFY(drawnTextColour(button) != acting);
        picker->disconnectPressed();
        QVERIFY(!picker->busy());
        QCOMPARE(m_card->connectedPrinterId(), UsbLabelPrinterDouble::printerID);
        QCOMPARE(runtime().state().connectedPrinterId(), UsbLabelPrinterDouble::printerID);
        const qint64 bytes = usbBytes();
        const QString id = sayOrder();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        QVERIFY(usbBytes() > bytes);

        picker->changeMode(u"usb"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(picker->storedMode(), u"usb"_qs, waitMs);
        awaitPrinterCardIdle();
        QVERIFY(picker->canDisconnect());
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(drawnTextColour(button), acting);
    }

    // The sign-out question stays open while an order comes to wait and then prints: its line
    // about waiting orders comes and goes, but the card keeps its size and its buttons their place
    // (a button that moved under the pointer took the other answer), in each language.
    void theSignOutQuestionKeepsItsPlace_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << u"zh-Hans"_qs;
        QTest::newRow("English") << u"en"_qs;
        QTest::newRow("Thai") << u"th"_qs;
    }

    void theSignOutQuestionKeepsItsPlace()
    {
        QFETCH(QString, language);
        QVERIFY(showViews());
        if (m_card->connectedPrinterId().isEmpty())
            connectQueue();
        if (QTest::currentTestFailed())
            return;
        LiveDecisionEngine &engine = runtime().engine();
        QTRY_COMPARE_WITH_TIMEOUT(engine.waitingOrderCount(), qsizetype(0), waitMs);
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        AppLocalization::shared().setCode(language);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        const auto answered = qScopeGuard([&center] { center.cancel(); });
        AppShellController shell;
        shell.setAppState(m_app.get());
        shell.logout();
        QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
        QQuickItem *card = shownQuestion();
        QVERIFY(card);
        QQuickItem *confirm = named(u"confirmationConfirmButton"_qs);
        QQuickItem *messageArea = named(u"confirmationMessageArea"_qs);
        QVERIFY(confirm && messageArea);
        (void)m_window->grabWindow();
        const qreal height = card->height();
        const QPointF place = confirm->mapToScene(QPointF(0, 0));
        const QString none = center.message();
        const auto inPlace = [&](const char *when) {
            (void)m_window->grabWindow();
            QVERIFY2(card->height() == height,
                     qPrintable(u"%1: %2 → %3"_qs.arg(QLatin1String(when)).arg(height).arg(card->height())));
            QVERIFY2(confirm->mapToScene(QPointF(0, 0)) == place, when);
            // The whole message shows, without a scroll bar.
            QVERIFY2(!messageArea->property("interactive").toBool(), when);
        };

        const QString id = orderWaitingForAPrinter();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(engine.waitingOrderCount(), qsizetype(1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(center.message() != none, waitMs);
        QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
        inPlace("an order waits");

        connectQueue();
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(center.message(), none, waitMs);
        inPlace("nothing waits");
        QVERIFY(center.hasRequest());
    }

    // Orders wait for a printer and each question about them is answered by a bare Return, no
    // button chosen: the answer that loses nothing. The question closes, nothing it would have
    // dropped is dropped, and the order prints once a printer is connected again.
    void aBareReturnLeavesTheOrdersWaiting_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("confirmTitle");
        QTest::newRow("leave Automatic") << u"leave"_qs << u"不打印，继续"_qs;
        QTest::newRow("End live") << u"end"_qs << u"不打印，结束直播"_qs;
        QTest::newRow("Ctrl+Q") << u"quit"_qs << u"不打印，退出"_qs;
        QTest::newRow("Sign Out") << u"signOut"_qs << LiveRoomViewModel::signOutLiveConfirm;
    }

    void aBareReturnLeavesTheOrdersWaiting()
    {
        QFETCH(QString, question);
        QFETCH(QString, confirmTitle);
        QVERIFY(showViews());
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        const QString id = orderWaitingForAPrinter();
        QVERIFY(!id.isEmpty());
        const auto printer = qScopeGuard([this] { connectQueue(); });
        const qsizetype waiting = runtime().engine().waitingOrderCount();
        QVERIFY(waiting > 0);

        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        const auto answered = qScopeGuard([&center] { center.cancel(); });
        center.cancel();
        int quits = 0;
        AppShellController shell;
        shell.setAppState(m_app.get());
        if (question == u"leave")
            m_page->choosePrintMode(LivePrintMode::Manual);
        else if (question == u"end")
            m_page->askToFinishLive();
        else if (question == u"quit")
            AppQuitPreparation::shared().requestQuit([&quits] { ++quits; });
        else
            shell.logout();
        QVERIFY(shownQuestion());
        QCOMPARE(center.confirmTitle(), confirmTitle);

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!center.hasRequest());
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        QVERIFY(!m_page->liveRecordId().isEmpty());
        QVERIFY(!m_page->isFinishingTerminal());
        QCOMPARE(runtime().engine().waitingOrderCount(), waiting);
        QCOMPARE(rowHistoryState(id), u"waiting"_qs);
        QCOMPARE(quits, 0);
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        QVERIFY(m_app->isSignedIn());

        // The order still waits for its printer, and prints once there is one.
        connectQueue();
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        QCOMPARE(runtime().engine().waitingOrderCount(), qsizetype(0));
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
    }

    // One question is answered by its own button, by a click or by Tab then Space; then each later
    // question is answered by a bare Return. Whichever button had the keyboard in the question
    // before, none has it as the next opens: the answer that loses nothing is taken, the live and
    // its waiting orders stay as they were. A button that holds the keyboard shows its ring,
    // whatever gave it the keyboard.
    void aBareReturnAfterAnsweringByAButtonLeavesTheOrdersWaiting_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::addColumn<QString>("question");
        for (const bool byTab : {false, true}) {
            const char *how = byTab ? "Tab Space, then " : "click, then ";
            QTest::newRow(QByteArray(QByteArray(how) + "leave Automatic").constData()) << byTab << u"leave"_qs;
            QTest::newRow(QByteArray(QByteArray(how) + "End live").constData()) << byTab << u"end"_qs;
            QTest::newRow(QByteArray(QByteArray(how) + "Ctrl+Q").constData()) << byTab << u"quit"_qs;
            QTest::newRow(QByteArray(QByteArray(how) + "Sign Out").constData()) << byTab << u"signOut"_qs;
            QTest::newRow(QByteArray(QByteArray(how) + "delete a room").constData()) << byTab << u"delete"_qs;
        }
    }

    void aBareReturnAfterAnsweringByAButtonLeavesTheOrdersWaiting()
    {
        QFETCH(bool, byTab);
        QFETCH(QString, question);
        QVERIFY(showViews());
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        const auto answered = qScopeGuard([&center] { center.cancel(); });
        center.cancel();
        const auto printer = qScopeGuard([this] {
            connectQueue();
            m_page->preferences()->setPrintMode(u"auto"_qs);
        });
        QQuickItem *overlay = named(u"confirmationOverlay"_qs);
        QVERIFY(overlay);
        const QList<QQuickItem *> buttons{named(u"confirmationCloseButton"_qs), named(u"confirmationCancelButton"_qs),
                                          named(u"confirmationConfirmButton"_qs)};
        QVERIFY(!buttons.contains(nullptr));
        const auto ring = [](QQuickItem *button) { return findNamed(button, u"chromeFocusRing"_qs); };
        for (QQuickItem *button : buttons)
            QVERIFY(ring(button));

        // The first question, leaving Automatic, answered by "Don't print, continue".
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        const QString dropped = orderWaitingForAPrinter();
        QVERIFY(!dropped.isEmpty());
        m_page->choosePrintMode(LivePrintMode::Manual);
        QVERIFY(shownQuestion());
        QCOMPARE(center.confirmTitle(), u"不打印，继续"_qs);
        QQuickItem *confirm = buttons.last();
        if (byTab) {
            for (QQuickItem *button : buttons) {
                QTest::keyClick(m_window.get(), Qt::Key_Tab);
                QCOMPARE(m_window->activeFocusItem(), button);
                QVERIFY(ring(button)->isVisible());
            }
            QTest::keyClick(m_window.get(), Qt::Key_Space);
        } else {
            const QPoint middle = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint();
            // Pressed and let go beside it: the button has the keyboard, and shows it.
            QTest::mousePress(m_window.get(), Qt::LeftButton, {}, middle);
            QTRY_COMPARE(m_window->activeFocusItem(), confirm);
            QTest::mouseMove(m_window.get(), middle + QPoint(0, 200));
            QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, middle + QPoint(0, 200));
            QVERIFY(center.hasRequest());
            QCOMPARE(m_window->activeFocusItem(), confirm);
            QVERIFY(ring(confirm)->isVisible());
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, middle);
        }
        QTRY_VERIFY(!center.hasRequest());
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Manual);
        QTRY_COMPARE_WITH_TIMEOUT(runtime().engine().waitingOrderCount(), qsizetype(0), waitMs);

        // Automatic again, with an order waiting.
        m_page->preferences()->setPrintMode(u"auto"_qs);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        const QString id = orderWaitingForAPrinter();
        QVERIFY(!id.isEmpty());
        const qsizetype waiting = runtime().engine().waitingOrderCount();
        QVERIFY(waiting > 0);

        int quits = 0;
        int deletions = 0;
        AppShellController shell;
        shell.setAppState(m_app.get());
        if (question == u"leave")
            m_page->choosePrintMode(LivePrintMode::Manual);
        else if (question == u"end")
            m_page->askToFinishLive();
        else if (question == u"quit")
            AppQuitPreparation::shared().requestQuit([&quits] { ++quits; });
        else if (question == u"signOut")
            shell.logout();
        else
            center.present(u"删除直播间"_qs, u"删除后不可恢复，确定要删除该直播间吗？"_qs, u"确认删除"_qs, u"trash"_qs,
                           AppConfirmationTone::destructive, [&deletions] { ++deletions; });
        QVERIFY(shownQuestion());
        QVERIFY(center.request() && center.request()->tone == AppConfirmationTone::destructive);
        // No button has the keyboard, and no ring shows.
        QCOMPARE(m_window->activeFocusItem(), overlay);
        for (QQuickItem *button : buttons)
            QVERIFY2(!button->hasActiveFocus() && !ring(button)->isVisible(), qPrintable(button->objectName()));

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!center.hasRequest());
        QCOMPARE(deletions, 0);
        QCOMPARE(quits, 0);
        QVERIFY(!AppQuitPreparation::shared().isQuitAgreed());
        QVERIFY(m_app->isSignedIn());
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
        QVERIFY(!m_page->liveRecordId().isEmpty());
        QVERIFY(!m_page->isFinishingTerminal());
        QCOMPARE(runtime().engine().waitingOrderCount(), waiting);
        QCOMPARE(rowHistoryState(id), u"waiting"_qs);

        // The order prints once there is a printer again.
        connectQueue();
        QTRY_COMPARE_WITH_TIMEOUT(rowHistoryState(id), u"sent"_qs, waitMs);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
    }
};

NIMBREL_TEST_MAIN(TestLivePrintFailure)

} // namespace tst_liveprintfailure

#include "tst_liveprintfailure.moc"
