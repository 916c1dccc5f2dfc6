// The confirmation centre: at most one pending question, whose action runs only on confirmation
// and only after the question is gone.

#include "app/AppConfirmationCenter.h"

#include <QJSEngine>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>

namespace tst_app_confirmation {

// One object runs every slot here, and each works on the process-wide
// AppConfirmationCenter::shared(), so a question left over from one row would show up in the next.
// init empties m_ran and cleanup drops whatever is still pending. m_ran lists the names whose
// actions really ran, in order.
class TestAppConfirmation : public QObject {
    Q_OBJECT

    QStringList m_ran;

    // The name serves twice: as the title, which the table compares with its pending column, and
    // as the entry the action appends to m_ran. It is captured by value because the action runs
    // long after this call has returned.
    void present(const QString &name)
    {
        AppConfirmationCenter::shared().present(name, QStringLiteral("退出后需要重新登录，是否继续？"),
                                                QStringLiteral("退出登录"), QStringLiteral("xmark"),
                                                AppConfirmationTone::primary, [this, name] { m_ran.append(name); });
    }

private Q_SLOTS:
    void init() { m_ran.clear(); }
    // QTest calls this after a failed row too. Without the cancel, the opening check of
    // presentPublishesTheRequest, that nothing is pending, would depend on which test ran before.
    void cleanup() { AppConfirmationCenter::shared().cancel(); }

    // Each step is "present:<name>", "confirm" or "cancel"; the table follows the centre's states.
    void stateTable_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<QString>("pending");
        // Counts requestChanged: one for each present, and one for a confirm or cancel that finds
        // a question. In "confirm runs the action once" the steps are present, confirm, confirm;
        // the last finds nothing, so the count is 2.
        QTest::addColumn<int>("changes");
        QTest::newRow("idle confirm runs nothing") << QStringList{"confirm"} << QStringList{} << QString() << 0;
        QTest::newRow("idle cancel stays idle") << QStringList{"cancel"} << QStringList{} << QString() << 0;
        QTest::newRow("present shows") << QStringList{"present:A"} << QStringList{} << QStringLiteral("A") << 1;
        QTest::newRow("confirm runs the action once")
            << QStringList{"present:A", "confirm", "confirm"} << QStringList{"A"} << QString() << 2;
        QTest::newRow("cancel drops the action")
            << QStringList{"present:A", "cancel", "confirm"} << QStringList{} << QString() << 2;
        QTest::newRow("present replaces the pending request")
            << QStringList{"present:A", "present:B", "confirm"} << QStringList{"B"} << QString() << 3;
        QTest::newRow("a replaced action never runs")
            << QStringList{"present:A", "present:B", "cancel", "confirm"} << QStringList{} << QString() << 3;
    }

    void stateTable()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, ran);
        QFETCH(QString, pending);
        QFETCH(int, changes);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        QSignalSpy changed(&center, &AppConfirmationCenter::requestChanged);
        for (const QString &step : steps) {
            // The prefix is eight characters long, so mid(8) turns "present:A" into "A". A step
            // that is neither a present nor "confirm" counts as a cancel, so a misspelt step would
            // quietly cancel.
            if (step.startsWith(u"present:"))
                present(step.mid(8));
            else if (step == u"confirm")
                center.confirm();
            else
                center.cancel();
        }
        QCOMPARE(m_ran, ran);
        QCOMPARE(center.hasRequest(), !pending.isEmpty());
        // An idle centre has an empty title, so an empty pending column checks both that no
        // question is open and that the old title is gone.
        QCOMPARE(center.title(), pending);
        QCOMPARE(changed.count(), changes);
    }

    // The request is cleared before its action runs, so an action that asks again shows its question.
    void actionThatPresentsShowsTheNewRequest()
    {
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        // Starts out true so that the check below also fails when the action never ran at all.
        bool pendingDuringAction = true;
        center.present(QStringLiteral("确认退出登录"), QStringLiteral("退出后需要重新登录，是否继续？"),
                       QStringLiteral("退出登录"), QStringLiteral("xmark"), AppConfirmationTone::destructive, [&] {
                           pendingDuringAction = center.hasRequest();
                           present(QStringLiteral("again"));
                       });
        // Has to be read before confirm, because the action puts a second request with its own id
        // in place of this one.
        const QString firstId = center.requestId();
        center.confirm();
        QVERIFY(!pendingDuringAction);
        QVERIFY(center.hasRequest());
        QCOMPARE(center.title(), QStringLiteral("again"));
        QVERIFY(center.requestId() != firstId);
        // The question asked from inside the action is only shown at this point; its own action
        // waits for the second confirm.
        QVERIFY(m_ran.isEmpty());
        center.confirm();
        QCOMPARE(m_ran, QStringList{QStringLiteral("again")});
    }

    void presentPublishesTheRequest_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("toneName");
        QTest::newRow("primary") << int(AppConfirmationTone::primary) << QStringLiteral("primary");
        QTest::newRow("destructive") << int(AppConfirmationTone::destructive) << QStringLiteral("destructive");
    }

    void presentPublishesTheRequest()
    {
        QFETCH(int, tone);
        QFETCH(QString, toneName);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        QVERIFY(!center.hasRequest());
        QCOMPARE(center.requestId(), QString());
        center.present(QStringLiteral("确认退出登录"), QStringLiteral("退出后需要重新登录，是否继续？"),
                       QStringLiteral("退出登录"), QStringLiteral("rectangle.portrait.and.arrow.right"),
                       AppConfirmationTone(tone), {});
        QCOMPARE(center.title(), QStringLiteral("确认退出登录"));
        QCOMPARE(center.message(), QStringLiteral("退出后需要重新登录，是否继续？"));
        QCOMPARE(center.confirmTitle(), QStringLiteral("退出登录"));
        QCOMPARE(center.icon(), QStringLiteral("rectangle.portrait.and.arrow.right"));
        QCOMPARE(center.toneName(), toneName);
        QCOMPARE(int(center.request()->tone), tone);
        QCOMPARE(AppConfirmationCenter::toneFromString(toneName), AppConfirmationTone(tone));
        const QString firstId = center.requestId();
        QVERIFY(!QUuid::fromString(firstId).isNull());
        center.present(center.title(), center.message(), center.confirmTitle(), center.icon(), AppConfirmationTone(tone), {});
        QVERIFY(center.requestId() != firstId); // every presentation is a new request
        center.confirm(); // an empty action is simply not run
        QVERIFY(!center.hasRequest());
    }

    // Views hand over a JavaScript function; it runs on confirmation only.
    void scriptActionRunsOnConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("calls");
        QTest::newRow("confirmed") << true << 1;
        QTest::newRow("cancelled") << false << 0;
    }

    void scriptActionRunsOnConfirmation()
    {
        QFETCH(bool, confirm);
        QFETCH(int, calls);
        QJSEngine engine;
        engine.globalObject().setProperty(QStringLiteral("center"), engine.newQObject(&AppConfirmationCenter::shared()));
        // newQObject hands the object to the engine's garbage collector. The centre is a shared
        // C++ object that outlives this engine, so ownership goes back to C++ before the engine is
        // destroyed.
        QJSEngine::setObjectOwnership(&AppConfirmationCenter::shared(), QJSEngine::CppOwnership);
        // The script's last expression is center.tone, so the result of evaluate is the tone name
        // the centre took from the string. The calls variable is global to let the test read it
        // afterwards.
        const QJSValue result = engine.evaluate(QStringLiteral(
            "var calls = 0; center.present('确认退出登录', '退出后需要重新登录，是否继续？', '退出登录', 'xmark', "
            "'destructive', function() { calls += 1 }); center.tone"));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(result.toString(), QStringLiteral("destructive"));
        if (confirm)
            AppConfirmationCenter::shared().confirm();
        else
            AppConfirmationCenter::shared().cancel();
        QCOMPARE(engine.globalObject().property(QStringLiteral("calls")).toInt(), calls);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestAppConfirmation)

} // namespace tst_app_confirmation

#include "tst_app_confirmation.moc"
