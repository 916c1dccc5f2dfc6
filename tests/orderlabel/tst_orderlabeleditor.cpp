/*
 * Drives the order label editor model without a window, and with it the canvas drag helper, the
 * table column rules, the template picker, the length fields and the thumbnail renderer. One
 * temporary defaults file, one running back-end double and one client serve the whole run, while
 * the printer doubles, the shop sessions and the model are built anew before a test. A test puts
 * state into the double or the store, runs a task of the model to its end, then reads the model,
 * the stored copy and the recorded requests. What happens between a request and its answer is
 * arranged with scripted calls, whose hook runs while the model is waiting. Order matters in the
 * set-up: the defaults must be redirected and emptied before a model reads them, and the model
 * must go before the doubles it calls.
 */
#include "OrderLabelEditorFixture.h"

#include "OrderLabelCanvasInteraction.h"
#include "OrderLabelTemplatePickerModel.h"
#include "OrderLabelThumbnail.h"
#include "app/AppQuitPreparation.h"
#include "app/AppConfirmationCenter.h"
#include "core/AppText.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/NotificationCenter.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"

#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include "support/StandardMetaTypes.h"

namespace tst_orderlabeleditor {

// The editor model without views: activation and loading, element editing, save, delete, use,
// printers, preview and test print, against the back-end double and printer doubles.
namespace {
// These paths have two uses: they pick out the recorded requests to count or read, and they name
// the request that a scripted call applies to.
const QByteArray kList = "/app/cvOrderPrintTemplate/list";
const QByteArray kSave = "/app/cvOrderPrintTemplate/save";
// The same string is the key of the account's templates in the double's state and the user ID
// given to the model, so the two have to stay equal for a seeded template to be found.
const QString kUser = QStringLiteral("demo");

} // namespace

// Qt Test runs the private slots as tests, except the set-up and clean-up names and those ending
// in _data. The seeding helper below is a slot too, but it takes a parameter, and Qt Test passes
// over slots with parameters.
class TestOrderLabelEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, ahead of the first init(). A failed check here stops the whole run, since no test
    // could work without the directory or the double.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // This has to come before anything else touches the defaults: init() removes each key it
        // finds, which would otherwise empty the settings of whoever runs the tests.
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        QVERIFY(m_backend.start());
        // The client is made from the running double, so it can't exist before start() has
        // succeeded; hence the optional that is filled here.
        m_client.emplace(signedInClient(m_backend));
    }

    // Qt Test calls this before each test function and, for a function with a data table, before
    // each row, so rows don't see each other's stored outputs, requests or notices.
    void init()
    {
        m_backend.state() = FakeBackend::defaultFixture();
        // Tests count requests from zero and read the last one, so requests of the previous test
        // have to go.
        m_backend.clearRequests();
        // The defaults file lives for the whole run. A template list, shop output or session left
        // in it would be loaded by the next model and change what it opens.
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        // The toast and confirmation centres are shared by the process. A question left open by
        // one test would satisfy the next test's hasRequest() check before its own step had run.
        AppToastCenter::shared().dismiss();
        AppConfirmationCenter::shared().cancel();
        // A new object resets the counters, the submitted jobs, the hold flag and the gate in one
        // go. It may replace the old one because cleanup() has already destroyed the model whose
        // operations pointed to it.
        m_printers = std::make_unique<PrinterDoubles>();
        m_sessions = std::make_unique<CountingShopSessions>();
        // Built last, from the emptied defaults and the new doubles. The operations capture the
        // printer doubles by pointer, so a test can change the listing or the failure afterwards
        // and the model meets the change at its next call.
        m_model = std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                          m_printers->operations(), *m_sessions);
    }

    // Destroys the model before the next init() replaces the printer doubles and the sessions. In
    // the other order the model would for a moment hold operations that point to a deleted object.
    void cleanup() { m_model.reset(); }

    // Seeds the double's templates of the demo account, newest first.
    void seedServer(const QList<OrderLabelTemplate> &templates)
    {
        // The array keeps the order of the argument, and that order counts: opening the management
        // page takes the first entry.
        QJsonArray list;
        for (const OrderLabelTemplate &t : templates)
            list.append(t.toJson());
        // Replaces the whole map of accounts, so a second call drops what the first one seeded
        // instead of adding to it.
        m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, list}});
    }

    // A model that nobody has activated must already be usable: a named draft with the standard
    // layout, default output and no unsaved changes.
    void freshModelShowsTheStandardDraft()
    {
        OrderLabelEditorModel &m = *m_model;
        QCOMPARE(m.name(), L10n::tr(OrderLabelEditorModel::draftName));
        const OrderLabelLayout standard = OrderLabelLayout::standard(identity);
        QCOMPARE(m.layout().widthUm, standard.widthUm);
        QCOMPARE(m.layout().heightUm, standard.heightUm);
        QCOMPARE(m.layout().elements.size(), standard.elements.size());
        QCOMPARE(m.output(), OrderLabelOutputPreference());
        // The line above compares with a default object and would follow a changed default. The
        // numbers here pin the defaults themselves.
        QCOMPARE(m.output().dpi, 203);
        QCOMPARE(m.output().instruction, QStringLiteral("TSPL"));
        QVERIFY(!m.isDirty());
        // An empty user ID means nobody is signed in. Activation then has to end without entering
        // management mode and without asking the service for templates.
        waitForTask(m.activateManagement(QString(), *m_client));
        QVERIFY(!m.isManagement());
        QVERIFY(m.userID().isEmpty());
        QCOMPARE(m_backend.requestsTo(kList).size(), 0);
    }

    // The sample label of a fresh draft names its fields in the language shown.
    void standardDraftPrefixesInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<QString>("recipient");
        QTest::newRow("zh-Hans") << u"zh-Hans"_qs << u"订单号："_qs << u"收件人："_qs;
        QTest::newRow("en") << u"en"_qs << u"Order no.: "_qs << u"Recipient: "_qs;
        QTest::newRow("fil") << u"fil"_qs << u"Order no.: "_qs << u"Tatanggap: "_qs;
        QTest::newRow("id") << u"id"_qs << u"No. pesanan: "_qs << u"Penerima: "_qs;
        QTest::newRow("ja") << u"ja"_qs << u"注文番号："_qs << u"受取人："_qs;
        QTest::newRow("km") << u"km"_qs << u"លេខបញ្ជាទិញ៖ "_qs << u"អ្នកទទួល៖ "_qs;
        QTest::newRow("ko") << u"ko"_qs << u"주문 번호: "_qs << u"수령인: "_qs;
        QTest::newRow("lo") << u"lo"_qs << u"ເລກຄຳສັ່ງຊື້: "_qs << u"ຜູ້ຮັບ: "_qs;
        QTest::newRow("ms") << u"ms"_qs << u"No. pesanan: "_qs << u"Penerima: "_qs;
        QTest::newRow("my") << u"my"_qs << u"အော်ဒါနံပါတ်- "_qs << u"လက်ခံသူ- "_qs;
        QTest::newRow("th") << u"th"_qs << u"เลขที่คำสั่งซื้อ: "_qs << u"ผู้รับ: "_qs;
        QTest::newRow("vi") << u"vi"_qs << u"Mã đơn hàng: "_qs << u"Người nhận: "_qs;
    }
    // One row per language, with the two prefixes a merchant sees first on the sample label. The
    // colon and the space after it belong to the translation, so they are compared too.
    void standardDraftPrefixesInTheLanguageShown()
    {
        QFETCH(QString, code);
        QFETCH(QString, orderNumber);
        QFETCH(QString, recipient);
        AppLocalization::shared().setCode(code);
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), m_printers->operations(), *m_sessions);
        // The language goes back right after construction. Prefixes still in the row's language
        // below were therefore written into the layout when the model was built. Doing it before
        // the first check also keeps a failing row, which returns early, from leaving its language
        // to the next test.
        AppLocalization::shared().setCode(u"zh-Hans"_qs);
        QHash<OrderLabelField, QString> prefixes;
        // Just text elements bound to an order field carry a field name. Fixed texts have no
        // source and are skipped, and a missing prefix is recorded as an empty string.
        for (const OrderLabelElement &element : model.layout().elements)
            if (element.type == OrderLabelElementKind::TEXT && element.source)
                prefixes.insert(*element.source, element.prefix.value_or(QString()));
        QCOMPARE(prefixes.value(OrderLabelField::ORDER_ID), orderNumber);
        QCOMPARE(prefixes.value(OrderLabelField::RECEIVER_NAME), recipient);
        // Every other field's name too: only Chinese and Japanese write ideographs.
        static const QRegularExpression ideograph(u"[\\x{4e00}-\\x{9fff}]"_qs);
        // Catches a field whose translation is missing and which fell back to Chinese: such a
        // prefix would contain ideographs in, say, the Thai row. Chinese and Japanese are left out
        // because their correct prefixes contain them.
        if (code != u"zh-Hans" && code != u"ja")
            for (const QString &prefix : prefixes)
                QVERIFY2(!prefix.contains(ideograph), qPrintable(prefix));
    }

    // A new draft and a copy are named in the language shown, not in Chinese everywhere.
    void newAndCopiedDraftsAreNamedInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fresh");
        // The copied names keep 日常 in each language: that part is the merchant's own text and just
        // the suffix is translated.
        QTest::addColumn<QString>("copied");
        QTest::newRow("zh-Hans") << u"zh-Hans"_qs << u"订单明细模板"_qs << u"日常 副本"_qs;
        QTest::newRow("en") << u"en"_qs << u"Order details template"_qs << u"日常 Copy"_qs;
        QTest::newRow("th") << u"th"_qs << u"เทมเพลตรายละเอียดคำสั่งซื้อ"_qs << u"日常 สำเนา"_qs;
        QTest::newRow("vi") << u"vi"_qs << u"Mẫu chi tiết đơn hàng"_qs << u"日常 Bản sao"_qs;
    }
    void newAndCopiedDraftsAreNamedInTheLanguageShown()
    {
        QFETCH(QString, code);
        QFETCH(QString, fresh);
        QFETCH(QString, copied);
        AppLocalization::shared().setCode(code);
        // A failed QCOMPARE returns from the function at once, so the language is restored by a
        // guard and not by a last line that might not be reached.
        const auto restore = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_qs); });
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), m_printers->operations(), *m_sessions);
        QCOMPARE(model.name(), fresh);
        // Choosing a name in the shown language must not count as an edit, or a merchant would be
        // asked about unsaved changes on an untouched draft.
        QVERIFY(!model.isDirty());
        model.setName(u"日常"_qs);
        // The first argument asks for a copy of what is open, so 日常 becomes 日常 plus the suffix.
        // With false, as below, the name and layout start afresh.
        model.newDraft(true, true);
        QCOMPARE(model.name(), copied);
        model.newDraft(false, true);
        QCOMPARE(model.name(), fresh);
    }

    void managementOpensTheServersFirstTemplate()
    {
        // The revisions 4, 1 and 1 and the IDs give no other reason to prefer an entry than its
        // place, so opening t3 shows that the list's own order decides.
        seedServer({templateOf("t3", "三", pageWith(60000, 40000, 1), 4), templateOf("t2", "二", pageWith(60000, 40000, 2), 1),
                    templateOf("t1", "一", pageWith(60000, 40000, 3), 1)});
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        QVERIFY(m.isManagement());
        QCOMPARE(m.templates().size(), 3);
        QCOMPARE(m.editingID(), std::optional<QString>(QStringLiteral("t3")));
        // The revision is kept next to the ID because the next save has to send it back to the
        // service.
        QCOMPARE(m.revision(), std::optional<qint64>(4));
        QVERIFY(!m.isDirty());
        QVERIFY(!m.isLoading());
        // Entering management mode lists the printers once, after the templates. The second
        // activation below raises this to 2 while the count of list requests stays at 1.
        QCOMPARE(m_printers->listCalls, 1);
        // The copy is stored for the next start.
        QCOMPARE(OrderLabelLocalStore(UserDefaults::standard()).templates(kUser).size(), 3);

        // Again for the same user: the draft and the list stay, only the printers are listed.
        m.setName(QStringLiteral("改过的"));
        // A second activation for the same user must not read the list again, since opening its
        // first template would overwrite the name changed just above.
        waitForTask(m.activateManagement(kUser, *m_client));
        QCOMPARE(m.name(), QStringLiteral("改过的"));
        QCOMPARE(m_backend.requestsTo(kList).size(), 1);
        QCOMPARE(m_printers->listCalls, 2);
    }

    // A merchant who changed the automatic draft before the answer keeps it.
    void managementKeepsADraftChangedWhileLoading()
    {
        seedServer({templateOf("t1", "一", pageWith(60000, 40000, 1), 1)});
        OrderLabelEditorModel &m = *m_model;
        // The hook renames the draft while the list request is being served, which is the moment
        // between question and answer. The empty second member leaves the double to answer
        // normally, with the seeded template.
        m_backend.scriptCall(kList, {[&m](FakeBackend &) { m.setName(QStringLiteral("我的草稿")); }, {}, 0});
        waitForTask(m.activateManagement(kUser, *m_client));
        // The answer itself is still taken: the list holds the template, but it isn't opened over
        // the changed draft, so no ID is being edited.
        QCOMPARE(m.templates().size(), 1);
        QVERIFY(!m.editingID());
        QCOMPARE(m.name(), QStringLiteral("我的草稿"));
    }

    // A write of the copy while the list request is out wins over the answer.
    void reloadGivesWayToALocalWrite()
    {
        seedServer({templateOf("server", "服务器", pageWith(60000, 40000, 1), 1)});
        OrderLabelEditorModel &m = *m_model;
        const OrderLabelTemplate local = templateOf("local", "本地", pageWith(60000, 40000, 1), 2);
        // First round: the copy is written during the request and the request then fails. A
        // failure brings no list, so the model keeps what it read at the start, which was empty,
        // and reports the service's message.
        m_backend.scriptCall(kList, {[&](FakeBackend &) {
                                         // Another writer of the same user's copy (a second model, the order page).
                                         OrderLabelLocalStore(UserDefaults::standard()).saveTemplates({local}, kUser);
                                     },
                                     FakeBackend::fail(500, QStringLiteral("服务繁忙")), 0});
        waitForTask(m.activateManagement(kUser, *m_client));
        QCOMPARE(m.syncError(), std::optional<QString>(QStringLiteral("服务繁忙")));
        // The failed fetch keeps the copy as it was when read.
        QVERIFY(m.templates().isEmpty());

        // Second round: the same write during the request, but now the service answers with its
        // own template.
        m_backend.scriptCall(kList, {[&](FakeBackend &) {
                                         OrderLabelLocalStore(UserDefaults::standard()).saveTemplates({local}, kUser);
                                     },
                                     {}, 0});
        waitForTask(m.reload());
        // The list holds one entry and it is the local one, so the service's answer was dropped as
        // a whole and not merged with the local write.
        QCOMPARE(m.templates().size(), 1);
        QCOMPARE(m.templates().first().id, QStringLiteral("local"));
        // The error of the first round is cleared by a reload that got through, even though its
        // answer wasn't used.
        QVERIFY(!m.syncError());
        QVERIFY(!m.isLoading());
        QCOMPARE(OrderLabelLocalStore(UserDefaults::standard()).templates(kUser).first().id, QStringLiteral("local"));
    }

    void invalidationDuringReloadDropsTheAnswer()
    {
        seedServer({templateOf("server", "服务器", pageWith(60000, 40000, 1), 1)});
        OrderLabelEditorModel &m = *m_model;
        // Invalidation while the request is out stands for a closed page or a changed account.
        // What comes back belongs to the old state and must reach neither the model nor the store.
        m_backend.scriptCall(kList, {[&m](FakeBackend &) { m.invalidate(); }, {}, 0});
        waitForTask(m.activateManagement(kUser, *m_client));
        QVERIFY(m.templates().isEmpty());
        QVERIFY(!m.isLoading());
        // Being overtaken is not a failure, so no error is shown, and the loading flag still has
        // to fall.
        QVERIFY(!m.syncError());
        QVERIFY(OrderLabelLocalStore(UserDefaults::standard()).templates(kUser).isEmpty());
        // Printers are listed after the template list, and an activation that was invalidated
        // stops before that step.
        QCOMPARE(m_printers->listCalls, 0);
    }

    void sessionClearNotification_data()
    {
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("own user") << QVariant(kUser) << true;
        QTest::newRow("other user") << QVariant(QStringLiteral("someone")) << false;
        // A notification without a user matches nobody, so it clears nothing. It must not be read
        // as meaning whichever account is open.
        QTest::newRow("no object") << QVariant() << false;
    }
    void sessionClearNotification()
    {
        QFETCH(QVariant, object);
        QFETCH(bool, cleared);
        seedServer({templateOf("t1", "一", pageWith(60000, 40000, 1), 1)});
        // Gives the model a printer to lose, so the emptied printer list below is a real change in
        // the first row.
        m_printers->listing.devices = {usbDevice("usb:1", "Label")};
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        QCOMPARE(m.templates().size(), 1);
        NotificationCenter::defaultCenter().post(AppState::sessionWillClearNotification, object);
        // Lets a delivery that goes through the event loop arrive before the state is read.
        // Without it the first row could look at the model too early.
        QCoreApplication::processEvents();
        QCOMPARE(m.templates().isEmpty(), cleared);
        QCOMPARE(m.printers().isEmpty(), cleared);
        QCOMPARE(m.isManagement(), !cleared);
        // The draft itself stays on screen.
        QCOMPARE(m.editingID(), std::optional<QString>(QStringLiteral("t1")));
    }

    // The shop is bound to a template that is in no list. The binding is kept as stored, while the
    // editor falls back to the standard draft and doesn't open the other template in its place.
    void shopActivationWithAMissingTemplateOpensTheDraft()
    {
        OrderLabelLocalStore store(UserDefaults::standard());
        OrderLabelOutputPreference chosen;
        chosen.templateID = QStringLiteral("gone");
        store.saveShopOutput(chosen, kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"));
        store.saveTemplates({templateOf("t1", "一", pageWith(60000, 40000, 1), 1)}, kUser);
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));
        // The ID of the missing template stays readable, because the picker needs it to warn that
        // the binding is stale.
        QCOMPARE(m.currentTemplateID(), std::optional<QString>(QStringLiteral("gone")));
        QVERIFY(!m.editingID());
        QCOMPARE(m.name(), L10n::tr(OrderLabelEditorModel::draftName));
        QVERIFY(!m.isDirty());
        // Unlike management mode, activation for a shop doesn't list the printers.
        QCOMPARE(m_printers->listCalls, 0);
    }

    // Halves round away from zero.
    void snapping_data()
    {
        // The grid is 100 µm. For example, 150 is 1.5 cells and becomes 2 cells, 200, while 149.9
        // is 1.499 cells and becomes 100.
        QTest::addColumn<double>("um");
        QTest::addColumn<qint64>("snapped");
        QTest::newRow("150") << 150.0 << qint64(200);
        QTest::newRow("-150") << -150.0 << qint64(-200);
        QTest::newRow("149.9") << 149.9 << qint64(100);
        QTest::newRow("50.006") << 50.006 << qint64(100);
        QTest::newRow("49.98") << 49.98 << qint64(0);
        // A value far beyond the range of a 64-bit integer has to be limited before it is
        // converted, as converting it directly is undefined in C++. The bound is 10^12 µm.
        QTest::newRow("huge") << 1e300 << qint64(1'000'000'000'000);
    }
    void snapping()
    {
        QFETCH(double, um);
        QFETCH(qint64, snapped);
        QCOMPARE(OrderLabelEditorModel::snap(um), snapped);
    }

    // Drops are centred on the point, snapped to 0.1 mm, kept on the page, mirrored at 180°.
    void dropPlacement_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<qint64>("rotation");
        QTest::addColumn<qint64>("elementWidth");
        QTest::addColumn<qint64>("x");
        QTest::addColumn<qint64>("y");
        // The screen position of 10 mm and 5 mm. Divided by the points per micrometre, about
        // 0.00378, it gives 10000 and 5000 µm.
        const QPointF tenFive(37.795275590551186, 18.897637795275593);
        // Half the size is taken off to centre the element: 10000 − 20000/2 = 0 and 5000 − 2500 =
        // 2500.
        QTest::newRow("at 10,5 mm") << tenFive << qint64(0) << qint64(20000) << qint64(0) << qint64(2500);
        // On the turned page the point lies at 60000 − 10000 = 50000 and 40000 − 5000 = 35000.
        // Less half the size, that is 40000 and 32500, both still inside the limits.
        QTest::newRow("mirrored") << tenFive << qint64(180) << qint64(20000) << qint64(40000) << qint64(32500);
        // Centred at 59000 the left edge would be 49000, but a 20000 wide element fits no further
        // right than 60000 − 20000 = 40000.
        QTest::newRow("right edge") << QPointF(59000 * 0.0037795275590551186, 20000 * 0.0037795275590551186) << qint64(0)
                                    << qint64(20000) << qint64(40000) << qint64(17500);
        // An element wider than the page leaves no room to move. The limit would be −10000 and is
        // raised to 0, so the element sits at the left edge.
        QTest::newRow("wider than page") << tenFive << qint64(0) << qint64(70000) << qint64(0) << qint64(2500);
        // One coordinate that isn't finite sends both to 0. The y of 10 points alone would have
        // come to 100: about 2646 µm less 2500, snapped.
        QTest::newRow("not finite") << QPointF(qQNaN(), 10) << qint64(0) << qint64(20000) << qint64(0) << qint64(0);
    }
    void dropPlacement()
    {
        QFETCH(QPointF, point);
        QFETCH(qint64, rotation);
        QFETCH(qint64, elementWidth);
        QFETCH(qint64, x);
        QFETCH(qint64, y);
        double px = point.x() / OrderLabelEditorModel::pointsPerMicrometre;
        double py = point.y() / OrderLabelEditorModel::pointsPerMicrometre;
        // At 180° the picture on the screen is turned but the layout is not, so a point is
        // measured from the opposite edges of the page.
        if (rotation == 180) {
            px = 60000 - px;
            py = 40000 - py;
        }
        // The rule with the table's element of 5 mm height on a 60 x 40 mm page.
        const auto [tx, ty] = OrderLabelEditorModel::placed(px - elementWidth / 2.0, py - 2500.0,
                                                            std::max<qint64>(0, 60000 - elementWidth), 35000);
        QCOMPARE(tx, x);
        QCOMPARE(ty, y);

        // A drop from the library follows it with the item's own size.
        OrderLabelEditorModel &m = *m_model;
        // The page starts empty, so the element found after the drop can only be the one just
        // added.
        m.setLayout(pageWith(60000, 40000, 0));
        OrderLabelOutputPreference output;
        output.rotation = rotation;
        m.setOutput(output);
        // The model gets the raw screen point and has to do the mirroring itself; px and py were
        // mirrored above for the expected value alone.
        m.add(OrderLabelLibraryItem::ofField(OrderLabelField::ORDER_ID), point);
        QCOMPARE(m.layout().elements.size(), 1);
        const OrderLabelElement added = m.layout().elements.last();
        QCOMPARE(m.selectedElementID(), std::optional<QString>(added.id));
        // The item's size is chosen by the model and differs from the table's, so the expected
        // place is worked out again from the size of the added element, with the same rule.
        const auto [ex, ey] = OrderLabelEditorModel::placed(px - added.widthUm / 2.0, py - added.heightUm / 2.0,
                                                            std::max<qint64>(0, 60000 - added.widthUm),
                                                            std::max<qint64>(0, 40000 - added.heightUm));
        QCOMPARE(added.xUm, ex);
        QCOMPARE(added.yUm, ey);
    }

    // One 0.1 mm cell: a drag of less than half a cell writes nothing.
    void moveSnapsAndMirrors_data()
    {
        QTest::addColumn<QSizeF>("translation");
        QTest::addColumn<qint64>("rotation");
        QTest::addColumn<qint64>("x");
        QTest::addColumn<bool>("written");
        // 0.1889 points are 49.98 µm and 0.1890 points are 50.006 µm, the two sides of half a
        // cell. So the first leaves x at 20000 and the second moves it to 20100.
        QTest::newRow("49.98 um stays") << QSizeF(0.1889, 0) << qint64(0) << qint64(20000) << false;
        QTest::newRow("50.006 um moves") << QSizeF(0.1890, 0) << qint64(0) << qint64(20100) << true;
        // At 180° a drag to the right lowers x: 20000 − 50.006 = 19949.994, which is 199.49994
        // cells and snaps to 19900.
        QTest::newRow("180 moves left") << QSizeF(0.1890, 0) << qint64(180) << qint64(19900) << true;
        // The element is 10000 wide, so its left edge can go no further than 60000 − 10000 =
        // 50000.
        QTest::newRow("far right clamps") << QSizeF(10000, 0) << qint64(0) << qint64(50000) << true;
        QTest::newRow("far left clamps") << QSizeF(-10000, 0) << qint64(0) << qint64(0) << true;
        // An infinite drag follows the rule for drops that aren't finite and ends at 0. As the
        // element stood at 20000, this is a change and is written.
        QTest::newRow("infinite") << QSizeF(qInf(), 0) << qint64(0) << qint64(0) << true;
    }
    void moveSnapsAndMirrors()
    {
        QFETCH(QSizeF, translation);
        QFETCH(qint64, rotation);
        QFETCH(qint64, x);
        QFETCH(bool, written);
        OrderLabelEditorModel &m = *m_model;
        OrderLabelLayout layout = pageWith(60000, 40000, 1);
        layout.elements[0].xUm = 20000;
        layout.elements[0].yUm = 10000;
        m.setLayout(layout);
        OrderLabelOutputPreference output;
        output.rotation = rotation;
        m.setOutput(output);
        // The spy is made after the layout and the output are set, so it counts just the signals
        // of the move itself.
        QSignalSpy changes(&m, &OrderLabelEditorModel::layoutChanged);
        const QString id = layout.elements[0].id;
        // The translation counts from the position at the press, which is passed in. Using the
        // element's current position would add the same distance again at each step of a drag.
        m.move(id, QPointF(20000, 10000), translation);
        // A move that snaps back to the old place emits nothing, so a tiny slip of the hand
        // doesn't make the draft dirty or render a preview.
        QCOMPARE(changes.size(), written ? 1 : 0);
        QCOMPARE(m.element(id)->xUm, x);
    }

    // A handle drag goes through the shared geometry once, mirrored at 180°.
    void resizeWritesOnce_data()
    {
        QTest::addColumn<qint64>("rotation");
        QTest::addColumn<qint64>("width");
        // The element is 10000 wide. Dragging its right handle 5 mm right on the screen widens it
        // to 15000, while on the turned page the same drag points to smaller x and narrows it to
        // 5000.
        QTest::newRow("0") << qint64(0) << qint64(15000);
        QTest::newRow("180") << qint64(180) << qint64(5000);
    }
    void resizeWritesOnce()
    {
        QFETCH(qint64, rotation);
        QFETCH(qint64, width);
        OrderLabelEditorModel &m = *m_model;
        OrderLabelLayout layout = pageWith(60000, 40000, 1);
        layout.elements[0].xUm = 20000;
        m.setLayout(layout);
        OrderLabelOutputPreference output;
        output.rotation = rotation;
        m.setOutput(output);
        QSignalSpy changes(&m, &OrderLabelEditorModel::layoutChanged);
        // A resize is worked out from the element as it was at the press, for the same reason as a
        // move: the translation is the whole distance since then.
        const OrderLabelElement start = layout.elements[0];
        // 5 mm to the right on the screen.
        m.resize(start.id, start, QSizeF(5000 * OrderLabelEditorModel::pointsPerMicrometre, 0), OrderLabelResizeHandle::right);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(m.element(start.id)->widthUm, width);
        // A start element of another id is refused.
        OrderLabelElement other = start;
        other.id = QStringLiteral("other");
        // The start element has to be a snapshot of the element being resized. With different IDs
        // the geometry of one would be written into the other, so the call does nothing.
        m.resize(start.id, other, QSizeF(40, 0), OrderLabelResizeHandle::right);
        QCOMPARE(changes.size(), 1);
    }

    // The two rows sit on both sides of the limit: the 64th element is still accepted, the 65th is
    // refused and the merchant is told.
    void elementLimit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("toast");
        QTest::newRow("63 takes one more") << 63 << 64 << false;
        QTest::newRow("64 is full") << 64 << 64 << true;
    }
    void elementLimit()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, toast);
        OrderLabelEditorModel &m = *m_model;
        m.setLayout(pageWith(100000, 150000, before));
        m.add(OrderLabelLibraryItem::ofField(OrderLabelField::ORDER_ID), QPointF(100, 100));
        QCOMPARE(m.layout().elements.size(), after);
        // Compares the text itself with the row's flag, so the first row also fails if the message
        // appears although the element was added.
        QCOMPARE(m_model->notices()->text() == QStringLiteral("最多添加 64 个元素"), toast);
    }

    void copiesAndDraftsAndDirtiness()
    {
        OrderLabelEditorModel &m = *m_model;
        // A name of 100 characters is the longest that save accepts, which makes it the hard case
        // for adding a suffix.
        m.edit(templateOf("t1", repeated(QStringLiteral("名"), 100), pageWith(60000, 40000, 2), 3));
        QVERIFY(!m.isDirty());
        const OrderLabelLayout before = m.layout();
        m.newDraft(true, true);
        // The name is cut to 90 characters before the suffix goes on, leaving 10 for it, so that
        // copying a template with a very long name gives a name that can still be saved.
        QCOMPARE(m.name(), QString(repeated(QStringLiteral("名"), 90) + L10n::tr(OrderLabelEditorModel::copySuffix)));
        QCOMPARE(m.layout(), before);
        // A copy carries neither ID nor revision. If it kept them, saving it would overwrite the
        // template it was copied from.
        QVERIFY(!m.editingID());
        QVERIFY(!m.revision());
        QVERIFY(m.isDirty());
        // The second argument says whether the new draft counts as an unsaved change: false gives
        // a clean one, as at the start, and true a dirty one, as when the merchant asked for it.
        m.newDraft(false, false);
        QVERIFY(!m.isDirty());
        m.newDraft(false, true);
        QVERIFY(m.isDirty());
        // An undecodable template changes nothing.
        m.edit({QStringLiteral("bad"), QStringLiteral("坏"), QStringLiteral("{not json"), 1, std::nullopt});
        QCOMPARE(m_model->notices()->text(), QStringLiteral("模板格式无法读取，请更新客户端"));
        // The refused template must not leave its ID behind, or the next save would send the
        // current draft under the ID bad.
        QVERIFY(!m.editingID());
    }

    // Follows an inspector's binding through its life: it reads and writes while its element is
    // inspected, and falls silent once another element is.
    void selectionInspectionAndBindings()
    {
        OrderLabelEditorModel &m = *m_model;
        m.setLayout(pageWith(60000, 40000, 3));
        const QString a = m.layout().elements[0].id;
        const QString b = m.layout().elements[1].id;
        const QString c = m.layout().elements[2].id;
        m.inspectElement(a);
        // The element passed in is the snapshot that the binding falls back to later, so its width
        // of 10000 at this point matters below.
        const OrderLabelElementBinding binding = m.elementBinding(a, *m.element(a));
        OrderLabelElement wider = binding.get();
        wider.widthUm = 20000;
        binding.set(wider);
        QCOMPARE(m.element(a)->widthUm, 20000);
        // Writing back an unchanged element stores nothing.
        QSignalSpy changes(&m, &OrderLabelEditorModel::layoutChanged);
        // An inspector control may write back the value it has just read. Such a write must not
        // emit, or it would count as an edit.
        binding.set(wider);
        QCOMPARE(changes.size(), 0);
        // Another inspection: the old binding gives its snapshot and drops writes.
        m.inspectElement(b);
        // The result is 10000 and not the 20000 written in between: a binding that is out of date
        // gives the element as it was when the binding was made.
        QCOMPARE(binding.get().widthUm, 10000);
        wider.widthUm = 30000;
        binding.set(wider);
        // The late write of 30000 is dropped. A control of the closed inspector may still finish
        // an edit after the switch, and it must not reach an element that is no longer inspected.
        QCOMPARE(m.element(a)->widthUm, 20000);
        // An element of another id changes nothing.
        OrderLabelElement renamed = *m.element(b);
        renamed.id = c;
        renamed.widthUm = 1234;
        // The ID asked for and the ID inside the element disagree. Both elements are checked
        // below, since following either ID alone would change one of them to 1234.
        m.updateElement(b, renamed);
        QCOMPARE(m.element(c)->widthUm, 10000);
        QCOMPARE(m.element(b)->widthUm, 10000);
        // Selecting another element closes the inspector; removing another keeps the selection.
        m.selectElement(c);
        QVERIFY(!m.inspectingElementID());
        m.removeElement(a);
        QCOMPARE(m.selectedElementID(), std::optional<QString>(c));
        // Removing the selected element has to clear the selection too, otherwise it would name an
        // element that no longer exists.
        m.removeElement(c);
        QVERIFY(!m.selectedElementID());
        QCOMPARE(m.layout().elements.size(), 1);
        QCOMPARE(m.layout().elements.first().id, b);
    }

    void leavingADirtyDraftAsksFirst()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        m.edit(templateOf("t1", "一", pageWith(60000, 40000, 1), 1));
        int ran = 0;
        // With a clean draft there is nothing to lose, so the action runs inside the call and no
        // question is asked.
        m.requestLeave([&] { ++ran; });
        QCOMPARE(ran, 1);
        m.setName(QStringLiteral("改"));
        // With a changed draft the action is held back: the count stays at 1 until the question is
        // answered.
        m.requestLeave([&] { ++ran; });
        QCOMPARE(ran, 1);
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(AppConfirmationCenter::shared().title(), QStringLiteral("有未保存的修改"));
        QCOMPARE(AppConfirmationCenter::shared().confirmTitle(), QStringLiteral("放弃修改"));
        AppConfirmationCenter::shared().confirm();
        QCOMPARE(ran, 2);
        // Confirming does two things: it puts the draft back to the opened template, so it is
        // clean again, and it runs the action that was held.
        QCOMPARE(m.name(), QStringLiteral("一"));
        QVERIFY(!m.isDirty());

        // Confirmed after the account changed: nothing is restored or run.
        m.setName(QStringLiteral("再改"));
        m.requestLeave([&] { ++ran; });
        // The question is still open when the account's state is dropped. Its answer belongs to
        // the old state, so confirming must neither restore the draft nor run the action.
        m.invalidate();
        AppConfirmationCenter::shared().confirm();
        QCOMPARE(ran, 2);
        QCOMPARE(m.name(), QStringLiteral("再改"));
    }

    // Follows the revision through its life: none on the first save, the returned one on the next,
    // a stale one refused, and a matching one for the delete.
    void saveAndDeleteWithRevisions()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        m.newDraft(false, true);
        m.setName(QStringLiteral("日常"));
        waitForTask(m.save());
        QJsonObject body = FakeBackend::jsonBody(m_backend.requestsTo(kSave).last()).toObject();
        // A new template is sent without ID and revision, and the double then assigns both. The
        // next save must carry the revision it returned.
        QVERIFY(!body.contains(QStringLiteral("id")));
        QVERIFY(!body.contains(QStringLiteral("revision")));
        QCOMPARE(m_model->notices()->text(), QStringLiteral("订单模板保存成功"));
        // The editor's own notice: the application's toast centre (the main window's) hears nothing.
        QVERIFY(!AppToastCenter::shared().hasToast());
        QVERIFY(m.editingID());
        // The saved template goes to the front of the list, which the steps below rely on when
        // they take the first and last entries.
        QCOMPARE(m.templates().first().id, *m.editingID());
        QVERIFY(!m.isDirty());
        QVERIFY(!m.isBusy());
        const QString first = *m.editingID();

        // The second save sends the revision the first returned.
        m.setName(QStringLiteral("日常二"));
        waitForTask(m.save());
        body = FakeBackend::jsonBody(m_backend.requestsTo(kSave).last()).toObject();
        // The first save returned revision 1, so that is what goes out. The answer brings 2, and
        // the list still has one entry because the old one was replaced.
        QCOMPARE(body.value(QStringLiteral("revision")).toInteger(), 1);
        QCOMPARE(m.revision(), std::optional<qint64>(2));
        QCOMPARE(m.templates().size(), 1);

        // A refused save leaves everything as it was.
        m.setName(QStringLiteral("   "));
        waitForTask(m.save());
        // Spaces alone don't count as a name. The refusal leaves the text in the field as typed
        // and the list entry under its last saved name.
        QCOMPARE(m_model->notices()->text(), QStringLiteral("模板名称需为 1–100 个字符"));
        QVERIFY(m.isDirty());
        QCOMPARE(m.templates().first().templateName, QStringLiteral("日常二"));
        QCOMPARE(m.name(), QStringLiteral("   "));
        // A stale revision is the service's message.
        m.setName(QStringLiteral("日常三"));
        // Raises the stored revision to 9 at the moment the save arrives, as if another computer
        // had saved in between. The editor sends 2, so the double refuses it with its own message.
        m_backend.scriptCall(kSave, {[&](FakeBackend &b) {
                                         QJsonObject all = b.state().value(QStringLiteral("orderLabelTemplates")).toObject();
                                         QJsonArray list = all.value(kUser).toArray();
                                         QJsonObject t = list.first().toObject();
                                         t.insert(QStringLiteral("revision"), 9);
                                         list[0] = t;
                                         all.insert(kUser, list);
                                         b.state().insert(QStringLiteral("orderLabelTemplates"), all);
                                     },
                                     {}, 0});
        // Clears earlier notices so that an empty text afterwards proves the save showed none.
        // Dismissing one may bring up the next; the bound of 8 makes a notice that doesn't go away
        // fail the check below and not loop without end.
        for (int shown = 0; shown < 8 && !m_model->notices()->text().isEmpty(); ++shown)
            m_model->notices()->dismiss();
        waitForTask(m.save());
        // Told once, inside the question that follows, labelled as the service's own words.
        QCOMPARE(m_model->notices()->text(), QString());
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        QVERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), OrderLabelEditorModel::changedTitle);
        // The message has two parts, the editor's sentence and the service's reply. The reply is
        // marked as verbatim so that translating the question doesn't look it up or alter it.
        QVERIFY2(ask.message().startsWith(OrderLabelEditorModel::changedMessage), qPrintable(ask.message()));
        const QString serviceWords = QStringLiteral("模板已被修改，请刷新后重试");
        QVERIFY2(ask.message().endsWith(AppText::fill(OrderLabelEditorModel::serviceSaidPattern, {AppText::verbatim(serviceWords)})),
                 qPrintable(ask.message()));
        // Another language shows the question in that language and the service's words as written.
        const QString english = LocalizationCatalog::shared().text(ask.message(), QStringLiteral("en"));
        QVERIFY2(english.startsWith(LocalizationCatalog::shared().text(OrderLabelEditorModel::changedMessage, QStringLiteral("en"))),
                 qPrintable(english));
        QVERIFY2(english.contains(QStringLiteral("The service replied: ")) && english.contains(serviceWords), qPrintable(english));
        ask.cancel();
        // Cancelling leaves the draft on its own revision, so the merchant can still copy the text
        // out or decide later.
        QCOMPARE(m.revision(), std::optional<qint64>(2));

        // Deleting another template leaves the open one; deleting the open one gives the draft.
        m.newDraft(false, true);
        m.setName(QStringLiteral("另一个"));
        waitForTask(m.save());
        // The template just saved is at the front and the older one at the end, so the last entry
        // is opened here while the first is about to be deleted.
        const OrderLabelTemplate other = m.templates().first();
        m.edit(m.templates().last());
        QCOMPARE(*m.editingID(), first);
        m.setName(QStringLiteral("改着"));
        waitForTask(m.deleteTemplate(other));
        QCOMPARE(m_model->notices()->text(), QStringLiteral("订单模板已删除"));
        // The unsaved name survives the deletion of another template; the editor must not reload
        // or reset the open draft for it.
        QCOMPARE(m.name(), QStringLiteral("改着"));
        QCOMPARE(m.templates().size(), 1);
        // The open template with its current server revision.
        m_backend.state()[QStringLiteral("orderLabelTemplates")] = QJsonObject{
            {kUser, QJsonArray{templateOf(first, "x", m.layout(), 9).toJson()}}};
        // The delete carries the revision of the template it is given, here 9, which matches the
        // state set just above.
        waitForTask(m.deleteTemplate(templateOf(first, "x", m.layout(), 9)));
        QVERIFY(!m.editingID());
        // Deleting the open template leaves nothing to edit, so the editor falls back to a clean
        // standard draft, and the stored copy is emptied as well.
        QCOMPARE(m.name(), L10n::tr(OrderLabelEditorModel::draftName));
        QVERIFY(!m.isDirty());
        QVERIFY(m.templates().isEmpty());
        QVERIFY(OrderLabelLocalStore(UserDefaults::standard()).templates(kUser).isEmpty());
    }

    // A draft whose template changed or went away on the service cannot be saved to it again:
    // the editor reads the list and offers what works, the service's version or a new template.
    void aDraftThatCanNeverSaveIsOfferedAWayOut()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        m.newDraft(false, true);
        m.setName(QStringLiteral("日常"));
        waitForTask(m.save());
        // A function and not a value: the state changes during the test, and each call has to read
        // it again.
        const auto serverList = [this] {
            return m_backend.state().value(QStringLiteral("orderLabelTemplates")).toObject().value(kUser).toArray();
        };
        QJsonArray list = serverList();
        QJsonObject changed = list.first().toObject();
        // Revision 9 and another name stand for a save made elsewhere, while the editor still
        // holds revision 1.
        changed.insert(QStringLiteral("revision"), 9);
        changed.insert(QStringLiteral("templateName"), QStringLiteral("别处改的"));
        list[0] = changed;
        m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, list}});

        m.setName(QStringLiteral("草稿"));
        waitForTask(m.save());
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        QVERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), OrderLabelEditorModel::changedTitle);
        // Confirming takes the service's version: revision 9 and its name replace the local draft,
        // whose text is given up.
        ask.confirm();
        QCOMPARE(m.revision(), std::optional<qint64>(9));
        QCOMPARE(m.name(), QStringLiteral("别处改的"));
        QVERIFY(!m.isDirty());
        m.setName(QStringLiteral("接着改"));
        waitForTask(m.save());
        QCOMPARE(m_model->notices()->text(), OrderLabelEditorModel::savedText);
        // The save after that sends 9 and is accepted as 10, which shows the editor is no longer
        // stuck on the old revision.
        QCOMPARE(m.revision(), std::optional<qint64>(10));

        // Gone on the service: the draft goes out as a new template.
        m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, QJsonArray{}}});
        m.setName(QStringLiteral("草稿二"));
        waitForTask(m.save());
        QVERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), OrderLabelEditorModel::goneTitle);
        // Confirming starts a save that the test holds no task for, so the following checks poll
        // for the notice and the busy flag instead of waiting for a task.
        ask.confirm();
        QTRY_COMPARE(m_model->notices()->text(), OrderLabelEditorModel::savedText);
        QTRY_VERIFY(!m.isBusy());
        QVERIFY(m.editingID());
        // The old ID must not go out again, since the service no longer knows it and would refuse
        // the draft once more.
        QVERIFY(!FakeBackend::jsonBody(m_backend.requestsTo(kSave).last()).toObject().contains(QStringLiteral("id")));
        QCOMPARE(serverList().size(), 1);
        QCOMPARE(serverList().first().toObject().value(QStringLiteral("templateName")).toString(), QStringLiteral("草稿二"));
        QVERIFY(!m.isDirty());
    }

    // Quitting with an unsaved draft asks first; declined, the application and the draft stay.
    // (An agreed quit holds for the process, so the agreeing comes last.)
    void quittingWithAnUnsavedDraftAsks()
    {
        OrderLabelEditorModel &m = *m_model;
        AppQuitPreparation &quitting = AppQuitPreparation::shared();
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        int quits = 0;
        // A change to the name is enough to make the draft unsaved. The model wasn't activated for
        // any account, so the question doesn't depend on being signed in.
        m.setName(QStringLiteral("没保存"));
        quitting.requestQuit([&] { ++quits; });
        QVERIFY(ask.hasRequest());
        ask.cancel();
        QCOMPARE(quits, 0);
        QCOMPARE(m.name(), QStringLiteral("没保存"));
        // Declining once must not use up the question or let the next request through: the second
        // attempt asks again, and just the confirmed one runs its function.
        quitting.requestQuit([&] { ++quits; });
        QVERIFY(ask.hasRequest());
        ask.confirm();
        QCOMPARE(quits, 1);
    }

    void closingDuringASaveTouchesNothing()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        m.setName(QStringLiteral("关闭中"));
        m_model->notices()->dismiss();
        // The model is invalidated while the save is at the service. The template may well be
        // stored there, but the answer must not change the closed editor.
        m_backend.scriptCall(kSave, {[&m](FakeBackend &) { m.invalidate(); }, {}, 0});
        waitForTask(m.save());
        QVERIFY(!m_model->notices()->hasToast());
        QVERIFY(m.templates().isEmpty());
        // The local copy stays empty too. Otherwise a template from a closed session would appear
        // at the next start.
        QVERIFY(OrderLabelLocalStore(UserDefaults::standard()).templates(kUser).isEmpty());
        // The draft doesn't take on the ID from the late answer either.
        QVERIFY(!m.editingID());
    }

    void useTemplateAndBuiltin()
    {
        OrderLabelEditorModel &m = *m_model;
        const OrderLabelTemplate good = templateOf("t1", "一", pageWith(60000, 40000, 1), 1);
        // Valid JSON, but without a usable layout, so this covers a different refusal from text
        // that can't be parsed at all.
        const OrderLabelTemplate bad = {QStringLiteral("t2"), QStringLiteral("坏"), QStringLiteral("{}"), 1, std::nullopt};
        OrderLabelLocalStore store(UserDefaults::standard());
        // Management mode: nothing, and no template id is ever stored.
        waitForTask(m.activateManagement(kUser, *m_client));
        m_model->notices()->dismiss();
        // Management mode has no shop to bind a template to, so the call does nothing and shows
        // nothing.
        m.useTemplate(good);
        QVERIFY(!m_model->notices()->hasToast());
        QVERIFY(!m.currentTemplateID());
        OrderLabelOutputPreference output = m.output();
        // Puts a template ID into the output on purpose. The stored management output must drop
        // it, while the resolution set with it has to be kept.
        output.templateID = QStringLiteral("t1");
        output.dpi = 300;
        m.setOutput(output);
        // Looks at the stored bytes themselves, because reading through the store could hide an ID
        // that was written by mistake.
        QVERIFY(!UserDefaults::standard().value(OrderLabelLocalStore::key(QStringLiteral("management-output"), {kUser}))
                     .toByteArray().contains("templateID"));
        QCOMPARE(store.managementOutput(kUser).dpi, 300);

        waitForTask(m.activate(kUser, QStringLiteral("shopee"), QStringLiteral("s1"), *m_client, std::nullopt));
        // The shop has no output of its own yet, so it starts from the account's management output
        // and takes over the 300 dpi.
        QCOMPARE(m.output().dpi, 300);
        m.useTemplate(bad);
        QCOMPARE(m_model->notices()->text(), QStringLiteral("模板数据无效，无法应用"));
        // A template that can't be drawn is refused before the binding changes, so a shop isn't
        // left with one that can't print.
        QVERIFY(!m.currentTemplateID());
        m.useTemplate(good);
        QCOMPARE(m_model->notices()->text(), QStringLiteral("已设为当前店铺订单模板"));
        QCOMPARE(store.output(kUser, QStringLiteral("shopee"), QStringLiteral("s1")).templateID,
                 std::optional<QString>(QStringLiteral("t1")));
        // Going back to the built-in layout means having no template ID, both in the model and in
        // the shop's stored output.
        m.useBuiltin();
        QVERIFY(!m.currentTemplateID());
        QVERIFY(!store.output(kUser, QStringLiteral("shopee"), QStringLiteral("s1")).templateID);
    }

    void printerSelectionAndConnection()
    {
        OrderLabelEditorModel &m = *m_model;
        m_printers->listing.devices = {usbDevice("usb:1", "One"), usbDevice("usb:2", "Two")};
        waitForTask(m.activateManagement(kUser, *m_client));
        // The listing names no connected printer, so the first device is preselected. Selecting
        // isn't connecting, and the connected ID stays empty.
        QCOMPARE(m.selectedPrinterID(), QStringLiteral("usb:1"));
        QVERIFY(m.connectedPrinterID().isEmpty());
        m.setSelectedPrinterID(QStringLiteral("usb:2"));
        // The double records the connected device in its listing, so later listings report usb:2
        // as the service's choice.
        waitForTask(m.connectPrinter());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("打印机连接成功"));
        QCOMPARE(m.connectedPrinterID(), QStringLiteral("usb:2"));
        QCOMPARE(m.printer()->name, QStringLiteral("Two"));
        // A failed connection keeps the previous one.
        m_printers->connectFailure = QStringLiteral("打印机被占用");
        m.setSelectedPrinterID(QStringLiteral("usb:1"));
        waitForTask(m.connectPrinter());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("打印机被占用"));
        // Selected and connected are separate: after the failure the selection is the printer just
        // tried, and the connection is still the working one.
        QCOMPARE(m.connectedPrinterID(), QStringLiteral("usb:2"));
        QVERIFY(!m.isBusy());
        // A selection still listed stays; a vanished one falls back to the service's choice.
        waitForTask(m.refreshPrinters());
        // The service reports usb:2, yet the merchant's selection of usb:1 is still in the list
        // and stays. Taking the service's choice here would undo a click at each refresh.
        QCOMPARE(m.selectedPrinterID(), QStringLiteral("usb:1"));
        m_printers->listing.devices = {usbDevice("usb:2", "Two")};
        waitForTask(m.refreshPrinters());
        QCOMPARE(m.selectedPrinterID(), QStringLiteral("usb:2"));
        // Resets the connected ID together with the devices, so there is neither a listed printer
        // nor a choice of the service to fall back on.
        m_printers->listing = {};
        waitForTask(m.refreshPrinters());
        QVERIFY(m.selectedPrinterID().isEmpty());
        QVERIFY(!m.printer());
        // Nothing selected: nothing happens.
        m_model->notices()->dismiss();
        waitForTask(m.connectPrinter());
        QVERIFY(!m_model->notices()->hasToast());
        // Disconnecting needs no selected printer, unlike connecting, and still gives its message.
        waitForTask(m.disconnectPrinter());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("打印机已断开"));
    }

    // A burst renders once; a render that a newer change overtook is never shown.
    void previewDebouncesAndDropsStaleRenders()
    {
        OrderLabelEditorModel &m = *m_model;
        QSignalSpy published(&m, &OrderLabelEditorModel::previewPublished);
        const int before = m.previewRenderCount();
        OrderLabelLayout layout = pageWith(60000, 40000, 1);
        // The ten changes come in one go without returning to the event loop, so the renderer
        // can't start until the burst is over and just the last position is drawn.
        for (int i = 0; i < 10; ++i) {
            layout.elements[0].xUm = 1000 * i;
            m.setLayout(layout);
        }
        QVERIFY(published.wait(scaledWaitMs(10000)));
        QCOMPARE(m.previewRenderCount(), before + 1);
        QVERIFY(!m.previewImage().isNull());
        // The picture has the size of the print: 60 mm at 203 dots per inch is 60 × 203 / 25.4 =
        // 479.5, so 480 pixels.
        QCOMPARE(m.previewImage().width(), qRound(60 * 203 / 25.4));

        // A layout the renderer cannot draw, then a fix while that render is still running.
        OrderLabelLayout broken = layout;
        // A page 1 mm wide is below the smallest side of 5 mm, which makes the render fail.
        broken.widthUm = 1000;
        bool fixed = false;
        // Changes the layout at the moment the broken render begins, so that its result is out of
        // date when it arrives. The flag keeps the render of the corrected layout from triggering
        // another change. The slot uses local variables by reference and is disconnected further
        // down, before the test ends.
        connect(&m, &OrderLabelEditorModel::previewRenderStarted, this, [&] {
            if (!fixed) {
                fixed = true;
                // The layout has one element, so the first branch is taken: a 70 mm page, whose
                // width tells its picture from the earlier 60 mm one.
                m.setLayout(layout.elements.size() == 1 ? pageWith(70000, 40000, 1) : layout);
            }
        });
        published.clear();
        m.setLayout(broken);
        QVERIFY(published.wait(scaledWaitMs(10000)));
        QCOMPARE(published.size(), 1);
        // Three renders in total: the burst, the broken layout and the correction. The broken one
        // did run, but a single publication shows that its error was dropped.
        QCOMPARE(m.previewRenderCount(), before + 3);
        QVERIFY(!m.previewError());
        QCOMPARE(m.previewImage().width(), qRound(70 * 203 / 25.4));

        // Unfixed, the error is shown without image or warnings; fixing it clears the error.
        disconnect(&m, &OrderLabelEditorModel::previewRenderStarted, this, nullptr);
        m.setLayout(broken);
        QVERIFY(published.wait(scaledWaitMs(10000)));
        // Picture and warnings are emptied with the error, so the view doesn't show an old label
        // next to a message about the new one.
        QVERIFY(m.previewError());
        QVERIFY(m.previewImage().isNull());
        QVERIFY(m.warnings().isEmpty());
        m.setLayout(layout);
        QVERIFY(published.wait(scaledWaitMs(10000)));
        QVERIFY(!m.previewError());
        // Another resolution renders again at that resolution.
        OrderLabelOutputPreference output = m.output();
        output.dpi = 300;
        m.setOutput(output);
        QVERIFY(published.wait(scaledWaitMs(10000)));
        // 60 × 300 / 25.4 = 708.7, so 709 pixels for the same page.
        QCOMPARE(m.previewImage().width(), qRound(60 * 300 / 25.4));
    }

    void testPrintRefusalsAndJob()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        // No connected printer.
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("请先连接 USB 打印机"));
        // A refusal has to lower the busy flag as well, or the editor would stay locked after it.
        QVERIFY(!m.isBusy());
        QVERIFY(m_printers->submitted.isEmpty());

        m_printers->listing.devices = {usbDevice("usb:1", "One")};
        // The listing changes after activation and the test doesn't refresh the model, so the test
        // print itself must ask for the current printers.
        m_printers->listing.selectedId = QStringLiteral("usb:1");
        m.newDraft(false, false);
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("示例订单标签已发送"));
        QCOMPARE(m_printers->submitted.size(), 1);
        const ResolvedPrintJobV3 job = m_printers->submitted.first();
        // An unsaved draft has no ID or revision to put on the job, so it goes out under the fixed
        // name draft with version 1.
        QCOMPARE(job.templateId, std::optional<QString>(QStringLiteral("draft")));
        QCOMPARE(job.templateVersion, std::optional<qint64>(1));
        QCOMPARE(job.fontAssetVersion, QStringLiteral("noto-cjk-1"));
        QCOMPARE(job.label.mediaType, std::optional<QString>(QStringLiteral("GAP")));
        QCOMPARE(job.label.gapUm, std::optional<qint64>(2000));
        QCOMPARE(job.label.density, std::optional<qint64>(12));
        QCOMPARE(job.label.copies, std::optional<qint64>(1));
        QCOMPARE(job.label.widthUm, m.layout().widthUm);
        // The length of a UUID with its four hyphens and no braces; the next line asks for capital
        // letters.
        QCOMPARE(job.jobId.size(), 36);
        QCOMPARE(job.jobId, job.jobId.toUpper());
        // The job's own element list stays empty: the layout travels whole in the order context,
        // to be drawn from there.
        QVERIFY(job.elements.isEmpty());
        QCOMPARE(job.localOrderContext->layout, m.layout());
        QCOMPARE(m_printers->submittedTo, QStringList{QStringLiteral("usb:1")});
        // In management mode no seller-centre session is involved.
        QCOMPARE(m_sessions->began, 0);
    }

    // A paper size that save refuses is refused by the test print too, in save's words, and
    // nothing reaches the printer.
    void testPrintRefusesWhatSaveRefuses_data()
    {
        QTest::addColumn<qint64>("widthUm");
        QTest::addColumn<qint64>("heightUm");
        QTest::newRow("zero width") << qint64(0) << qint64(40'000);
        QTest::newRow("negative width") << qint64(-60'000) << qint64(40'000);
        QTest::newRow("zero height") << qint64(60'000) << qint64(0);
        QTest::newRow("negative height") << qint64(60'000) << qint64(-5'000);
    }

    void testPrintRefusesWhatSaveRefuses()
    {
        QFETCH(qint64, widthUm);
        QFETCH(qint64, heightUm);
        OrderLabelEditorModel &m = *m_model;
        // With a connected printer in place, the paper size is the only reason left for the test
        // print to be refused.
        m_printers->listing.devices = {usbDevice("usb:1", "One")};
        m_printers->listing.selectedId = QStringLiteral("usb:1");
        waitForTask(m.activateManagement(kUser, *m_client));
        m.newDraft(false, true);
        m.setName(QStringLiteral("日常"));
        OrderLabelLayout layout = m.layout();
        layout.widthUm = widthUm;
        layout.heightUm = heightUm;
        // The model takes the impossible size as it is, so the refusal has to come from save and
        // from the test print themselves.
        m.setLayout(layout);
        waitForTask(m.save());
        const QString refused = m_model->notices()->text();
        QCOMPARE(refused, QStringLiteral("纸张宽高需在 5–300 mm 内"));
        // The size is checked before sending, so the service sees no request.
        QVERIFY(m_backend.requestsTo(kSave).isEmpty());
        // Removes save's notice. Otherwise the same text found after the test print could be the
        // old one.
        m_model->notices()->dismiss();
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), refused);
        QVERIFY(m_printers->submitted.isEmpty());
        QVERIFY(!m.isBusy());
    }

    // In shop mode only the selected shop session prints, holding its execution exactly once.
    void shopTestPrintHoldsTheSessionOnce_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("closeMidPrint");
        // Gives the expected number of submissions, and also of executions begun and finished,
        // which have to agree in each row.
        QTest::addColumn<int>("prints");
        QTest::newRow("selected shop") << "tiktok" << "shop-1" << false << 1;
        QTest::newRow("closed mid-print") << "shopee" << "shop-1" << true << 1;
        QTest::newRow("another shop selected") << "tiktok" << "shop-2" << false << 0;
        QTest::newRow("unknown platform") << "facebook" << "shop-1" << false << 0;
    }
    void shopTestPrintHoldsTheSessionOnce()
    {
        QFETCH(QString, platform);
        QFETCH(QString, selected);
        QFETCH(bool, closeMidPrint);
        QFETCH(int, prints);
        OrderLabelEditorModel &m = *m_model;
        m_printers->listing.devices = {usbDevice("usb:1", "One")};
        m_printers->listing.selectedId = QStringLiteral("usb:1");
        // The shop's own session, then (when another is selected) a second one selected after it.
        const std::optional<OrderRemarkPlatform> seller = OrderLabelShopSessions::platform(platform);
        QString shop = QStringLiteral("shop-1");
        if (seller) {
            // The session's own generated ID serves as the shop ID, so the name shop-1 in the
            // table just tells the rows apart.
            shop = m_sessions->registry.createSession(kUser, *seller).localSessionID;
            // Creating a second session moves the registry's selection to it, so the editor's shop
            // is no longer the selected one and must not print.
            if (selected != u"shop-1")
                m_sessions->registry.createSession(kUser, *seller);
        }
        // The user ID comes with a space and a line break. The checks below look for the execution
        // under the plain ID, so activation has to trim it.
        waitForTask(m.activate(QStringLiteral(" demo\n"), platform, shop, *m_client, std::nullopt));
        m_model->notices()->dismiss();
        const auto executing = [&] { return seller && m_sessions->registry.isBusy(kUser, *seller); };
        // Holds the submission at the gate, which keeps the print open long enough to look at the
        // busy state and to close the editor in the middle.
        m_printers->holdSubmission = true;
        auto printing = m.testPrint();
        // The rows that refuse don't reach the gate, so there is nothing to look at or release.
        if (prints == 1) {
            QVERIFY(m.isBusy());
            // The session is already held when the call returns, before the job is submitted, so
            // the shop can't be taken for idle in between.
            QVERIFY(executing());
            QTRY_COMPARE(m_printers->submitted.size(), 1);
            if (closeMidPrint)
                m.invalidate();
            // Opens the gate. In the closed row the submission then finds itself cancelled and
            // throws, so this also covers the way out through an exception.
            m_printers->release();
        }
        waitForTask(std::move(printing));
        QCOMPARE(m_printers->submitted.size(), prints);
        QCOMPARE(m_sessions->began, prints);
        // As many ends as beginnings, also when the print was cancelled. A missing end would leave
        // the shop session busy, an extra one would free it too early.
        QCOMPARE(m_sessions->finished, prints);
        QVERIFY(!executing());
        QVERIFY(!m.isBusy());
        if (closeMidPrint) {
            // The queue was told through the replaced cancellation; nothing is shown.
            QVERIFY(m_printers->lastCancellation->isCancelled());
            QVERIFY(!m_model->notices()->hasToast());
        } else if (prints == 1) {
            QCOMPARE(m_model->notices()->text(), QStringLiteral("示例订单标签已发送"));
        } else {
            QVERIFY(!m_model->notices()->hasToast());
        }
    }

    // A press below 4 points is a click; a drag shows live geometry and writes the model once.
    void canvasMoveGesture_data()
    {
        QTest::addColumn<QList<QSizeF>>("changes");
        QTest::addColumn<qint64>("rotation");
        QTest::addColumn<qint64>("x");
        QTest::addColumn<bool>("inspected");
        QTest::newRow("click") << QList<QSizeF>{} << qint64(0) << qint64(1234) << true;
        QTest::newRow("3 points") << QList<QSizeF>{{1, 0}, {3, 0}} << qint64(0) << qint64(1234) << true;
        // 4 points are about 1058 µm: 1234 + 1058 = 2292, which snaps to 2300. The sum is snapped,
        // not the distance, so an element off the grid comes back onto it.
        QTest::newRow("4 points") << QList<QSizeF>{{2, 0}, {4, 0}} << qint64(0) << qint64(2300) << false;
        // Once the 4 points have been reached the drag goes on, even if the pointer comes back. 1
        // point is about 265 µm: 1234 + 265 = 1499, snapped to 1500.
        QTest::newRow("1 point after the threshold") << QList<QSizeF>{{4, 0}, {1, 0}} << qint64(0) << qint64(1500) << false;
        // The first step passes the threshold vertically, so the distance counts in either
        // direction. The last step, 1 point left, is 265 µm to the right on the turned page and
        // gives 1500.
        QTest::newRow("180 turns the drag") << QList<QSizeF>{{0, 5}, {-1, 0}} << qint64(180) << qint64(1500) << false;
        QTest::newRow("far right") << QList<QSizeF>{{5000, 0}} << qint64(0) << qint64(50000) << false;
        QTest::newRow("far left") << QList<QSizeF>{{-5000, 0}} << qint64(0) << qint64(0) << false;
    }
    void canvasMoveGesture()
    {
        QFETCH(QList<QSizeF>, changes);
        QFETCH(qint64, rotation);
        QFETCH(qint64, x);
        QFETCH(bool, inspected);
        OrderLabelEditorModel &m = *m_model;
        OrderLabelLayout layout = pageWith(60000, 40000, 2);
        layout.elements[0].xUm = 1234;
        m.setLayout(layout);
        OrderLabelOutputPreference output;
        output.rotation = rotation;
        m.setOutput(output);
        const OrderLabelElement element = layout.elements[0];
        // The other element is inspected beforehand, so a click has to move the inspector to the
        // pressed element and a drag has to close it. Both results differ from the starting state.
        m.inspectElement(layout.elements[1].id);
        QSignalSpy changesSpy(&m, &OrderLabelEditorModel::layoutChanged);
        OrderLabelCanvasInteraction drag;
        for (const QSizeF &t : changes)
            drag.moveChanged(m, element, t);
        // The steps of a drag live in the interaction alone. Writing them into the model would
        // emit a change and ask for a preview at each mouse move.
        QCOMPARE(changesSpy.size(), 0);
        QCOMPARE(drag.isDragging(), !inspected);
        if (drag.isDragging()) {
            // The live box already shows where the release will put it; the inspector closed.
            QCOMPARE(drag.presentation()->xUm, x);
            QCOMPARE(m.selectedElementID(), std::optional<QString>(element.id));
            QVERIFY(!m.inspectingElementID());
            // The offset is the snapped distance in points, not the raw pointer movement, so the
            // box jumps from cell to cell and doesn't shift on release.
            QCOMPARE(drag.shownOffset(element).width(), double(x - 1234) * OrderLabelEditorModel::pointsPerMicrometre);
        }
        // An empty QSizeF is −1 by −1 in Qt and not zero. That is still under 4 points, so the row
        // without movement counts as a click.
        drag.moveEnded(m, element, changes.isEmpty() ? QSizeF() : changes.last());
        QVERIFY(!drag.isDragging());
        QCOMPARE(m.element(element.id)->xUm, x);
        // A click writes nothing, which leaves x at 1234 although that isn't on the 100 µm grid.
        QCOMPARE(changesSpy.size(), x == 1234 ? 0 : 1);
        QCOMPARE(m.inspectingElementID(), inspected ? std::optional<QString>(element.id) : std::nullopt);
    }

    void canvasResizeAndBusy()
    {
        OrderLabelEditorModel &m = *m_model;
        OrderLabelLayout layout = pageWith(60000, 40000, 1);
        m.setLayout(layout);
        const OrderLabelElement element = layout.elements[0];
        QSignalSpy changes(&m, &OrderLabelEditorModel::layoutChanged);
        OrderLabelCanvasInteraction drag;
        const double f = OrderLabelEditorModel::pointsPerMicrometre;
        drag.resizeChanged(m, element, OrderLabelResizeHandle::bottomRight, QSizeF(2000 * f, 3000 * f));
        // Each step gives the whole distance since the press and replaces the one before: 10000 +
        // 5000 = 15000 wide, not 17000, and 1000 + 4000 = 5000 high.
        drag.resizeChanged(m, element, OrderLabelResizeHandle::bottomRight, QSizeF(5000 * f, 4000 * f));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(drag.presentation()->widthUm, 15000);
        QCOMPARE(drag.presentation()->heightUm, 5000);
        // The box is never drawn smaller than 5 points.
        OrderLabelElement thin = element;
        thin.heightUm = 100;
        // 100 µm would be about 0.4 points on the screen, too thin to see or grab. The minimum
        // applies to the drawn box and not to the stored height.
        QCOMPARE(OrderLabelCanvasInteraction::boxSize(thin).height(), 5.0);
        drag.resizeEnded(m, element, OrderLabelResizeHandle::bottomRight, QSizeF(5000 * f, 4000 * f));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(m.element(element.id)->widthUm, 15000);
        // Releasing a handle that never started a drag calls nothing.
        drag.resizeEnded(m, element, OrderLabelResizeHandle::right, QSizeF(40, 0));
        QCOMPARE(changes.size(), 1);
    }

    void tableColumnsShareTheWidth_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("percentage");
        QTest::addColumn<QList<qint64>>("widths");
        // The percentage column uses NaN to say that no percentage is set in this row, so just
        // adding the third column is tested.
        QTest::newRow("enable spec") << qint64(60000) << "SPEC" << qQNaN() << QList<qint64>{20000, 20000, 20000};
        // 60001 doesn't divide by three. The two first columns get 20000 and the last takes the
        // remainder, so the sum stays exact.
        QTest::newRow("one um wider") << qint64(60001) << "SPEC" << qQNaN() << QList<qint64>{20000, 20000, 20001};
        // The chosen column gets half of 60000 and the others share the remaining 30000 equally.
        QTest::newRow("50 %") << qint64(60000) << "PRODUCT_NAME" << 50.0 << QList<qint64>{30000, 15000, 15000};
        // Each column keeps at least 3400 with this padding and border, so 100 % gives 60000 − 2 ×
        // 3400 = 53200.
        QTest::newRow("100 %") << qint64(60000) << "PRODUCT_NAME" << 100.0 << QList<qint64>{53200, 3400, 3400};
        // 0 % also stops at the minimum: 3400 stays, and (60000 − 3400) / 2 = 28300 goes to each
        // of the others.
        QTest::newRow("0 %") << qint64(60000) << "PRODUCT_NAME" << 0.0 << QList<qint64>{3400, 28300, 28300};
        // Three minimum widths need 10200 and the table has 6000, so no share can be set and the
        // equal widths remain.
        QTest::newRow("too narrow") << qint64(6000) << "PRODUCT_NAME" << 50.0 << QList<qint64>{2000, 2000, 2000};
        // Infinity stands in for a useless entry here, because NaN already means that the step is
        // skipped.
        QTest::newRow("not a number") << qint64(60000) << "PRODUCT_NAME" << double(qInf()) << QList<qint64>{20000, 20000, 20000};
        QTest::newRow("missing column") << qint64(60000) << "NOPE" << 50.0 << QList<qint64>{20000, 20000, 20000};
    }
    void tableColumnsShareTheWidth()
    {
        QFETCH(qint64, width);
        QFETCH(QString, field);
        QFETCH(double, percentage);
        QFETCH(QList<qint64>, widths);
        OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 100000, 150000, identity);
        table.widthUm = width;
        table.table = OrderLabelTable();
        table.table->paddingUm = 1000;
        table.table->borderWidthUm = 200;
        table.table->columns = {{QStringLiteral("PRODUCT_NAME"), QStringLiteral("商品名称"), 1, QStringLiteral("left")},
                                {QStringLiteral("QUANTITY"), QStringLiteral("数量"), 1, QStringLiteral("left")}};
        // Adding the column shares the width out anew, which replaces the widths of 1 that the
        // columns were set up with.
        table = OrderLabelTableColumns::setColumn(table, QStringLiteral("SPEC"), QStringLiteral("规格"), true);
        QCOMPARE(table.table->columns.last().title, QStringLiteral("规格"));
        if (!std::isnan(percentage)) {
            const auto changed = OrderLabelTableColumns::settingColumnPercentage(table, field, percentage);
            // No value means that the change was refused, and the table with its equal widths is
            // kept.
            if (changed)
                table = *changed;
        }
        QList<qint64> got;
        qint64 sum = 0;
        for (const OrderLabelColumn &c : table.table->columns) {
            got.append(c.widthUm);
            sum += c.widthUm;
        }
        QCOMPARE(got, widths);
        // The columns have to fill the table exactly, whatever was rounded on the way.
        QCOMPARE(sum, width);
        // One column left stays.
        OrderLabelElement single = table;
        single.table->columns.resize(1);
        // Asks to remove the last column. The request is ignored, so a table isn't left without
        // columns.
        QCOMPARE(OrderLabelTableColumns::setColumn(single, single.table->columns[0].field, QString(), false).table->columns.size(), 1);
    }

    // The picker stages first and binds on apply; it closes only when the binding took.
    void pickerStagesAndApplies()
    {
        OrderLabelEditorModel &m = *m_model;
        const OrderLabelTemplate x = templateOf("x", "X", pageWith(62500, 40000, 1), 1);
        const OrderLabelTemplate y = templateOf("y", "Y", pageWith(60000, 40000, 1), 1);
        const OrderLabelTemplate broken = {QStringLiteral("z"), QStringLiteral("Z"), QStringLiteral("{not json"), 1, std::nullopt};
        // The unreadable template is seeded with the others so that the picker can be asked to
        // stage it.
        seedServer({x, y, broken});
        OrderLabelLocalStore store(UserDefaults::standard());
        OrderLabelOutputPreference bound;
        bound.templateID = QStringLiteral("x");
        store.saveShopOutput(bound, kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"));
        waitForTask(m.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));

        OrderLabelTemplatePickerModel picker(m);
        QSignalSpy closes(&picker, &OrderLabelTemplatePickerModel::closeRequested);
        // Showing the picker stages the shop's current binding, so it opens on what is in use.
        picker.shown();
        QCOMPARE(picker.pendingTemplateID(), std::optional<QString>(QStringLiteral("x")));
        QVERIFY(picker.isInUse(x));
        QVERIFY(!picker.isInUse(y));
        // While a template is bound, the built-in entry speaks of restoring the saved paper size
        // and ignores the size passed in. Once the built-in layout is in use, further down, it
        // shows that size.
        QCOMPARE(picker.builtinSubtitle(60, 40), L10n::tr(QStringLiteral("固定版式 · 恢复已保存的内置纸张尺寸")));
        QCOMPARE(OrderLabelTemplatePickerModel::sizeLine(x), QStringLiteral("62.5 × 40 mm"));
        QCOMPARE(OrderLabelTemplatePickerModel::sizeLine(broken), QString());
        QVERIFY(!OrderLabelTemplatePickerModel::isUsable(broken));
        QCOMPARE(picker.resolutionLine(), QStringLiteral("203 DPI · TSPL"));
        QVERIFY(!picker.showsStaleWarning());

        // Staging changes nothing outside the panel.
        picker.stage(QStringLiteral("y"));
        QCOMPARE(m.currentTemplateID(), std::optional<QString>(QStringLiteral("x")));
        picker.stage(QStringLiteral("z"));
        // A template that can't be drawn may be staged, but it can't be applied: apply() returns
        // false and the panel stays open.
        QVERIFY(!picker.canApply());
        QVERIFY(!picker.apply());
        QCOMPARE(closes.size(), 0);
        // The built-in layout binds and closes.
        picker.stageBuiltin();
        QVERIFY(picker.canApply());
        QVERIFY(picker.apply());
        // One request to close for one successful apply; the refused attempt before it added none.
        QCOMPARE(closes.size(), 1);
        QVERIFY(!m.currentTemplateID());
        // The composed text is looked up as a whole (the catalog's "固定版式 · {0}").
        QCOMPARE(picker.builtinSubtitle(60, 40), L10n::tr(QStringLiteral("固定版式 · 60 × 40 mm")));
        QCOMPARE(picker.builtinSubtitle(62.5, 40), L10n::tr(QStringLiteral("固定版式 · 62.5 × 40 mm")));
        QVERIFY(picker.builtinSubtitle(62.5, 40).endsWith(QStringLiteral("62.5 × 40 mm")));
        picker.stage(QStringLiteral("y"));
        QVERIFY(picker.apply());
        QCOMPARE(store.output(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1")).templateID,
                 std::optional<QString>(QStringLiteral("y")));
        QCOMPARE(m_model->notices()->text(), QStringLiteral("已设为当前店铺订单模板"));
    }

    // A binding to a template that left the list warns once loading ended; nothing is staged then.
    void pickerWarnsOfAStaleBinding()
    {
        OrderLabelEditorModel &m = *m_model;
        seedServer({templateOf("y", "Y", pageWith(60000, 40000, 1), 1)});
        OrderLabelOutputPreference bound;
        bound.templateID = QStringLiteral("deleted");
        OrderLabelLocalStore(UserDefaults::standard()).saveShopOutput(bound, kUser, QStringLiteral("shopee"), QStringLiteral("s"));
        // The picker exists before activation begins, so the scripted call can ask it about the
        // warning while the list is still out.
        OrderLabelTemplatePickerModel picker(m);
        bool staleWhileLoading = true;
        // The flag starts as true, so a hook that didn't run would fail the check below and not
        // pass unnoticed.
        m_backend.scriptCall(kList, {[&](FakeBackend &) { staleWhileLoading = picker.showsStaleWarning(); }, {}, 0});
        waitForTask(m.activate(kUser, QStringLiteral("shopee"), QStringLiteral("s"), *m_client, std::nullopt));
        // Until the list has arrived, a missing template doesn't mean that it was deleted, so the
        // warning has to wait.
        QVERIFY(!staleWhileLoading);
        picker.shown();
        QVERIFY(picker.showsStaleWarning());
        // The deleted ID isn't staged, so there is nothing to apply until the merchant chooses
        // something.
        QVERIFY(!picker.canApply());
        QVERIFY(picker.showsGrid());
        // The binding changing while shown is staged.
        m.useBuiltin();
        QVERIFY(!picker.pendingTemplateID());
        QVERIFY(!picker.showsStaleWarning());
        // Empty and not loading: the empty message.
        m.invalidate();
        QVERIFY(picker.showsEmptyMessage());
    }

    void millimetreField_data()
    {
        QTest::addColumn<double>("entered");
        QTest::addColumn<qint64>("minimumUm");
        // An empty value means that the entry is refused and nothing is stored, which differs from
        // an entry that is limited to the range.
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::newRow("negative") << -5.0 << qint64(0) << std::optional<qint64>(0);
        QTest::newRow("above 300") << 1234.0 << qint64(0) << std::optional<qint64>(300000);
        // 12.3456 mm is 12345.6 µm and is stored as 12346.
        QTest::newRow("rounded") << 12.3456 << qint64(0) << std::optional<qint64>(12346);
        QTest::newRow("half away from zero") << 0.0025 << qint64(0) << std::optional<qint64>(3);
        // Values that aren't finite give nothing to limit, so they are refused and the old length
        // can stay.
        QTest::newRow("not a number") << double(qQNaN()) << qint64(0) << std::optional<qint64>();
        QTest::newRow("infinite") << double(qInf()) << qint64(0) << std::optional<qint64>();
        // A page side: the sides the print takes.
        const qint64 page = OrderLabelLayout::minSideUm;
        QTest::newRow("page -5") << -5.0 << page << std::optional<qint64>(5000);
        QTest::newRow("page 0") << 0.0 << page << std::optional<qint64>(5000);
        QTest::newRow("page 4.9") << 4.9 << page << std::optional<qint64>(5000);
        // 4.9996 mm is below the minimum, yet rounds to 5000 µm, so rounding and limiting lead to
        // the same result.
        QTest::newRow("page 4.9996") << 4.9996 << page << std::optional<qint64>(5000);
        QTest::newRow("page 5") << 5.0 << page << std::optional<qint64>(5000);
        QTest::newRow("page 300.1") << 300.1 << page << std::optional<qint64>(300000);
        // 10^20 mm is far beyond a 64-bit integer when turned into micrometres, so the limit must
        // take effect before the conversion.
        QTest::newRow("page 1e20") << 1e20 << page << std::optional<qint64>(300000);
    }
    void millimetreField()
    {
        QFETCH(double, entered);
        QFETCH(qint64, minimumUm);
        QFETCH(std::optional<qint64>, stored);
        QCOMPARE(OrderLabelLengthRules::fieldMicrometres(entered, minimumUm), stored);
        const QLocale c(QLocale::C);
        // The text shows two decimals at most: 12.346 mm becomes 12.35, 0.003 mm becomes 0, and
        // 3.5 is shown without a trailing zero.
        QCOMPARE(OrderLabelLengthRules::millimetreText(12346, c), QStringLiteral("12.35"));
        QCOMPARE(OrderLabelLengthRules::millimetreText(3, c), QStringLiteral("0"));
        QCOMPARE(OrderLabelLengthRules::millimetreText(3500, c), QStringLiteral("3.5"));
        QCOMPARE(OrderLabelLengthRules::millimetreText(3500, QLocale(QLocale::German)), QStringLiteral("3,5"));
        // A step is 100, within 1000 to 30000. At either end the value stays where it is, and from
        // 3000 one step up gives 3100.
        QCOMPARE(OrderLabelLengthRules::stepFont(30000, 1), 30000);
        QCOMPARE(OrderLabelLengthRules::stepFont(1000, -1), 1000);
        QCOMPARE(OrderLabelLengthRules::stepFont(3000, 1), 3100);
    }

    // A rotation turns the picture without rendering; a new revision renders again; superseded
    // keys are dropped before they start and never delivered.
    void thumbnailsRenderOncePerKey()
    {
        OrderLabelThumbnailRenderer renderer(1);
        OrderLabelThumbnailModel thumbnail(renderer);
        QSignalSpy rendered(&renderer, &OrderLabelThumbnailRenderer::rendered);
        QSignalSpy images(&thumbnail, &OrderLabelThumbnailModel::imageChanged);
        const OrderLabelTemplate t = templateOf("t", "T", pageWith(60000, 40000, 1), 1);
        thumbnail.setInputs(t, 203, QStringLiteral("zh-Hans"));
        QVERIFY(rendered.wait(scaledWaitMs(10000)));
        QVERIFY(thumbnail.hasImage());
        QCOMPARE(thumbnail.image().width(), qRound(60 * 203 / 25.4));
        // Kept as a number, since the checks below are about how many renders are added and not
        // about how many there were.
        const int started = renderer.startedCount();
        thumbnail.setRotation(180);
        thumbnail.setInputs(t, 203, QStringLiteral("zh-Hans"));
        QCoreApplication::processEvents();
        // Neither turning the picture nor setting the same inputs again may start a render: the
        // rotation isn't part of the key, and the key is unchanged.
        QCOMPARE(renderer.startedCount(), started);
        QVERIFY(thumbnail.hasImage());

        // Three keys in a row: only the last is shown; the middle one never starts.
        OrderLabelTemplate next = t;
        next.revision = 2;
        thumbnail.setInputs(next, 203, QStringLiteral("zh-Hans"));
        // The old picture goes as soon as the key changes, so the card doesn't show revision 1
        // under the data of revision 2.
        QVERIFY(!thumbnail.hasImage());
        next.revision = 3;
        // Revision, resolution and language all differ along the three keys, and each call makes
        // the key before it out of date.
        thumbnail.setInputs(next, 300, QStringLiteral("zh-Hans"));
        next.revision = 4;
        thumbnail.setInputs(next, 203, QStringLiteral("en"));
        rendered.clear();
        QTRY_VERIFY(thumbnail.hasImage());
        QCOMPARE(renderer.droppedCount(), 2);
        // The first key may have begun before it was replaced, and the last one has to run, so two
        // more starts are allowed but not three.
        QVERIFY(renderer.startedCount() <= started + 2);
        QCOMPARE(rendered.size(), 1);
        // The second argument of the signal is the key it was rendered for. Revision 4 shows that
        // the single delivery belongs to the last inputs.
        QCOMPARE(rendered.first().at(1).value<OrderLabelThumbnailKey>().revision, 4);
        // An undecodable layout gives no picture.
        thumbnail.setInputs({QStringLiteral("bad"), QStringLiteral("B"), QStringLiteral("{"), 1, std::nullopt}, 203, QString());
        QVERIFY(rendered.wait(scaledWaitMs(10000)));
        // The signal comes for a failed render as well, which is why the wait above ends although
        // there is no picture.
        QVERIFY(!thumbnail.hasImage());
    }

private:
    // Has to outlive the tests, since the redirected defaults file lies in it. The directory and
    // the file are removed when this object is destroyed.
    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
    // The printers and sessions are declared before the model. Members are destroyed in reverse
    // order, so the model goes first even if cleanup() hasn't run.
    std::unique_ptr<PrinterDoubles> m_printers;
    std::unique_ptr<CountingShopSessions> m_sessions;
    std::unique_ptr<OrderLabelEditorModel> m_model;
};

NIMBREL_TEST_MAIN(TestOrderLabelEditor)

} // namespace tst_orderlabeleditor

#include "tst_orderlabeleditor.moc"
