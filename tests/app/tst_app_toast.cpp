// The toast centre and its two policies: which texts are shown, with which kind, for how long,
// and that a failure always says something while a cancellation says nothing.

#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppError.h"
#include "core/URLError.h"

#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>

// Drives the shared toast centre through its public calls, together with the two text rules behind
// it: one picks a kind for a text, the other recognises the wording of a cancellation. Tables feed
// each rule directly, then the centre, then the path from a thrown error to a toast. The centre is
// one object for the whole process, so a toast left by one test would still stand in the next
// unless it is dismissed between them. The timer tests wait out real display times and so take
// seconds. The metatype declaration lets an optional kind travel through a test table.
Q_DECLARE_METATYPE(std::optional<AppToastKind>)

namespace tst_app_toast {

class TestAppToast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each test function and each table row. Without it the row "blank
    // information" would still find 保存成功 from the row "trimmed", because a dropped text leaves the
    // standing toast alone.
    void cleanup() { AppToastCenter::shared().dismiss(); }

    void automaticKind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<AppToastKind>>("kind");
        // Typed in full because a table cell must have exactly its column's type; a bare
        // std::nullopt would not match.
        const std::optional<AppToastKind> none;
        QTest::newRow("error word") << QStringLiteral("保存失败") << std::optional(AppToastKind::error);
        QTest::newRow("success word") << QStringLiteral("打印机已连接") << std::optional(AppToastKind::success);
        // Holds both 失败 and 已连接, so the result depends on failure being looked for ahead of
        // success.
        QTest::newRow("error wins over success") << QStringLiteral("连接失败，已连接备用打印机")
                                                 << std::optional(AppToastKind::error);
        // Nothing failed here, yet a demand on the user counts as an error, as does the 请输入 row
        // below.
        QTest::newRow("please choose first") << QStringLiteral("请先选择打印机") << std::optional(AppToastKind::error);
        QTest::newRow("please enter") << QStringLiteral("请输入房间号") << std::optional(AppToastKind::error);
        QTest::newRow("loading") << QStringLiteral("正在加载订单") << none;
        QTest::newRow("refreshed") << QStringLiteral("刷新完成") << none;
        // Holds 失败 as well, but a text about work in progress gets no kind. With the row above on
        // 连接失败, the order is progress, then error, then success.
        QTest::newRow("progress wins over error") << QStringLiteral("正在加载失败") << none;
        // A text that matches no rule is still worth showing: it falls back to info, not to no
        // kind.
        QTest::newRow("plain information") << QStringLiteral("同步完毕") << std::optional(AppToastKind::info);
        QTest::newRow("empty") << QString() << none;
        // U+3000 is the ideographic space; it counts as blank just like the ASCII space and the
        // line break.
        QTest::newRow("blanks") << QStringLiteral(" \n\u3000") << none;
        QTest::newRow("technical") << QStringLiteral("Cancelled") << none;
        // The same text is "not technical" in technicalMessages_data, so it gets past the
        // cancellation rule and lands on the info fallback.
        QTest::newRow("cancelled in words is information") << QStringLiteral("操作已取消")
                                                           << std::optional(AppToastKind::info);
    }

    void automaticKind()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<AppToastKind>, kind);
        QCOMPARE(AppToastPolicy::automaticKind(text), kind);
    }

    void technicalMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("technical");
        QTest::newRow("cancelled") << QStringLiteral("Cancelled") << true;
        // One row for four tolerances: outer blanks, lower case, the spelling with one "l" and the
        // closing full stop.
        QTest::newRow("request, trimmed") << QStringLiteral(" the request was canceled. ") << true;
        QTest::newRow("chinese") << QStringLiteral("已取消") << true;
        QTest::newRow("chinese with full stop") << QStringLiteral("已取消。") << true;
        // What follows the colon is a bare cancellation phrase, so the prefix does not save the
        // text from being technical. The next two rows do the same with an ASCII colon, with and
        // without a blank after it.
        QTest::newRow("full-width colon") << QStringLiteral("错误：已取消") << true;
        QTest::newRow("colon and blank") << QStringLiteral("Request failed: cancelled") << true;
        QTest::newRow("colon alone") << QStringLiteral("failed:a task was cancelled.") << true;
        QTest::newRow("url domain and code") << QStringLiteral("NSURLErrorDomain error -999") << true;
        QTest::newRow("runtime cancellation") << QStringLiteral("Swift.CancellationError()") << true;
        QTest::newRow("no separator") << QStringLiteral("操作已取消") << false;
        // The domain name alone is not enough; it needs the code -999 beside it.
        QTest::newRow("url domain, other code") << QStringLiteral("NSURLErrorDomain error -1001") << false;
        // Opening with the phrase is not enough either: the rest tells the user something and must
        // not be swallowed.
        QTest::newRow("phrase inside") << QStringLiteral("cancelled by the printer, retry") << false;
    }

    void technicalMessages()
    {
        QFETCH(QString, text);
        QFETCH(bool, technical);
        QCOMPARE(AppCancellation::isTechnicalMessage(text), technical);
    }

    // What reaches the screen for a text and a kind; "-" for nothing.
    void showing_data()
    {
        QTest::addColumn<QString>("text");
        // The kind travels as an int and is cast back in showing().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("trimmed") << QStringLiteral("  保存成功\n") << int(AppToastKind::success) << QStringLiteral("保存成功");
        QTest::newRow("blank information") << QStringLiteral(" \n ") << int(AppToastKind::info) << QStringLiteral("-");
        // Differs from the empty error below: a cancellation's wording is dropped even when the
        // caller calls it an error, while a missing text is replaced by the generic one.
        QTest::newRow("technical error") << QStringLiteral("已取消") << int(AppToastKind::error) << QStringLiteral("-");
        // A failure never passes unseen for want of a message.
        QTest::newRow("empty error") << QString() << int(AppToastKind::error) << AppToastCenter::genericFailureText;
        QTest::newRow("blank error") << QStringLiteral("\u3000 ") << int(AppToastKind::error)
                                     << AppToastCenter::genericFailureText;
    }

    void showing()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        AppToastCenter &center = AppToastCenter::shared();
        center.show(text, AppToastKind(kind));
        // Compared in both directions, so a toast that should not be there fails the row as surely
        // as a missing one.
        QCOMPARE(center.hasToast(), shown != u"-");
        if (shown != u"-") {
            QCOMPARE(center.text(), shown);
            QCOMPARE(center.kind(), AppToastKind(kind));
        }
    }

    // A text that is not shown leaves the toast on screen exactly as it was.
    void droppedTextLeavesTheToast()
    {
        AppToastCenter &center = AppToastCenter::shared();
        center.show(QStringLiteral("保存成功"), AppToastKind::success);
        const QString id = center.toastId();
        // Attached after the first show, so that show's own signal is not counted and zero means
        // the three calls below were silent.
        QSignalSpy changed(&center, &AppToastCenter::toastChanged);
        center.show(QStringLiteral("  "), AppToastKind::success);
        center.show(QStringLiteral("Cancelled"), AppToastKind::error);
        // Dropped for another reason than the two above: automaticKind gives no kind for a
        // progress text.
        center.showAutomatic(QStringLiteral("正在加载订单"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(center.toastId(), id);
    }

    // The same text twice is two toasts; each replaces the one before at once.
    void eachShowIsANewToast()
    {
        AppToastCenter &center = AppToastCenter::shared();
        center.show(QStringLiteral("保存成功"), AppToastKind::success);
        const QString first = center.toastId();
        center.show(QStringLiteral("保存成功"), AppToastKind::success);
        // Text and kind are equal, so the id is what tells the second toast from the first.
        QVERIFY(center.toastId() != first);
        center.showAutomatic(QStringLiteral("保存失败"));
        QCOMPARE(center.kind(), AppToastKind::error);
    }

    void displayTimes()
    {
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::error), 3800);
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::success), 2600);
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::info), 2600);
    }

    // A short text keeps the shortest time of its kind; a long one stays as long as it takes to
    // read (ideographs slower than letters), within a bound.
    void displayTimeFollowsTheText()
    {
        // So short that its reading time stays under the floor for a success, which then applies
        // unchanged.
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::success, QStringLiteral("Saved")), 2600);
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::error, QStringLiteral("保存失败")), 3800);
        const QString refusal = QStringLiteral(
            "The queue's paper does not match the template: the template is 100 × 150 mm, the print queue's paper is "
            "4 × 6 in (the queue offers 40 × 30 mm / 50 × 40 mm). Choose the matching label paper in the print settings, "
            "or use another printer.");
        // A lower bound well above the 3800 floor shows that length counts without pinning the
        // exact formula.
        QVERIFY(AppToastCenter::displayMilliseconds(AppToastKind::error, refusal) >= 12000);
        // Same kind and same length of 60, so the script of the characters is the sole difference.
        QVERIFY(AppToastCenter::displayMilliseconds(AppToastKind::info, QString(60, QChar(0x4E00))) >
                AppToastCenter::displayMilliseconds(AppToastKind::info, QString(60, u'a')));
        QCOMPARE(AppToastCenter::displayMilliseconds(AppToastKind::info, QString(100000, u'a')), AppToastCenter::longestDisplayMs);
        AppToastCenter &center = AppToastCenter::shared();
        center.show(refusal, AppToastKind::error);
        // Ties the live toast to the static calculation: show() must pass the text along, not just
        // the kind.
        QCOMPARE(center.displayTime(), AppToastCenter::displayMilliseconds(AppToastKind::error, refusal));
    }

    // The toast leaves on its own; a replaced toast's time no longer counts.
    void toastLeavesByItsTimer()
    {
        AppToastCenter &center = AppToastCenter::shared();
        center.show(QStringLiteral("保存失败"), AppToastKind::error);
        center.show(QStringLiteral("保存成功"), AppToastKind::success);
        QSignalSpy changed(&center, &AppToastCenter::toastChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!center.hasToast(), 20000);
        // Both shows came before the spy, so the one change it may see is the removal.
        QCOMPARE(changed.count(), 1); // removed once, by its own timer
    }

    // A named reporter's error stays when another page reports meanwhile; the later report shows
    // once the error has had its time. The reporter's own next toast replaces it as before.
    void aNamedErrorIsNotReplacedByAnotherReporter()
    {
        AppToastCenter &center = AppToastCenter::shared();
        // The third argument names the reporter, and the name is what protects the error from
        // others.
        center.show(QStringLiteral("保存失败"), AppToastKind::error, QStringLiteral("settings"));
        const QString saveFailure = center.toastId();
        center.show(QStringLiteral("直播间配置加载失败：服务繁忙"), AppToastKind::error);
        QCOMPARE(center.toastId(), saveFailure);
        QCOMPARE(center.text(), QStringLiteral("保存失败"));
        // The second report was held back, not dropped; it appears once the first has had its 3800
        // ms.
        QTRY_COMPARE_WITH_TIMEOUT(center.text(), QStringLiteral("直播间配置加载失败：服务繁忙"), 20000);
        // The held toast gets a time of its own. Waiting for it to go leaves an empty screen for
        // the second half.
        QTRY_VERIFY_WITH_TIMEOUT(!center.hasToast(), 20000);

        center.show(QStringLiteral("保存失败"), AppToastKind::error, QStringLiteral("settings"));
        // Same reporter name, so even a success replaces the error at once.
        center.show(QStringLiteral("理货设置已保存"), AppToastKind::success, QStringLiteral("settings"));
        QCOMPARE(center.text(), QStringLiteral("理货设置已保存"));
        // A success or an unnamed error is replaced as before.
        center.show(QStringLiteral("直播间配置加载失败：服务繁忙"), AppToastKind::error);
        QCOMPARE(center.kind(), AppToastKind::error);
        center.show(QStringLiteral("保存失败"), AppToastKind::error, QStringLiteral("settings"));
        QCOMPARE(center.text(), QStringLiteral("保存失败"));
    }

    void failures_data()
    {
        // An index instead of the exception itself; failures() turns it into one.
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cancellation stays silent") << 0 << QStringLiteral("-");
        QTest::newRow("cancelled transfer stays silent") << 1 << QStringLiteral("-");
        QTest::newRow("message of its own") << 2 << QStringLiteral("打印机未连接");
        QTest::newRow("no message falls back") << 3 << AppToastCenter::genericFailureText;
        // The error is built with the text "timed out", yet the Chinese sentence is expected: the
        // wording comes from the code, not from the message carried.
        QTest::newRow("timed-out transfer") << 4 << QStringLiteral("请求超时，请稍后重试");
    }

    void failures()
    {
        QFETCH(int, failure);
        QFETCH(QString, shown);
        std::exception_ptr error;
        // The numbers must stay in step with the rows of failures_data; row 4 is served by the
        // default branch.
        switch (failure) {
        case 0: error = std::make_exception_ptr(CancellationError()); break;
        case 1: error = std::make_exception_ptr(URLError(URLError::Code::cancelled, QStringLiteral("cancelled"))); break;
        case 2: error = std::make_exception_ptr(AppError(QStringLiteral("打印机未连接"))); break;
        case 3: error = std::make_exception_ptr(AppError(QString())); break;
        default: error = std::make_exception_ptr(URLError(URLError::Code::timedOut, QStringLiteral("timed out"))); break;
        }
        AppToastCenter &center = AppToastCenter::shared();
        center.showFailure(error);
        QCOMPARE(center.hasToast(), shown != u"-");
        if (shown != u"-") {
            QCOMPARE(center.text(), shown);
            QCOMPARE(center.kind(), AppToastKind::error);
        }
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestAppToast)

} // namespace tst_app_toast

#include "tst_app_toast.moc"
