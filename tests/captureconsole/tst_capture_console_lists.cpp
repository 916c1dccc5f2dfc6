// The console's comment lists during a busy live: at the newest comment a list follows each new
// one, a full list too (its count stays the same as the oldest goes); scrolled up, it stays on the
// comments being read and says how many came below, and its button brings the newest back.
#include "app/Localization.h"
#include "capture/LocalLiveTestModel.h"
#include "platform/UserDefaults.h"
#include "support/ConsoleRig.h"
#include "support/ListScrolling.h"
#include "support/ShellArea.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_capture_console_lists {

namespace {
LocalLiveComment comment(int number)
{
    return ConsoleRig::comment(number, u"Viewer %1"_s, u"Size M of number %1, please"_s);
}
} // namespace

class TestCaptureConsoleLists : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
        AppLocalization::shared().setCode(u"en"_s);
    }

    void commentListsKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("scrolled");
        // The comments a list keeps: at it, each new one takes the oldest one's place.
        QTest::addColumn<int>("limit");
        QTest::newRow("TikTok, scrolled up") << u"TikTok"_s << true << 500;
        QTest::newRow("TikTok, at the newest") << u"TikTok"_s << false << 500;
        QTest::newRow("Shopee full, scrolled up") << u"Shopee"_s << true << 40;
        QTest::newRow("Shopee full, at the newest") << u"Shopee"_s << false << 40;
    }
    void commentListsKeepTheirPlace()
    {
        QFETCH(QString, platform);
        QFETCH(bool, scrolled);
        QFETCH(int, limit);
        ConsoleRig rig;
        QVERIFY2(rig.show(ShellArea::content(ShellArea::smallestWindow), false), qPrintable(rig.error));
        QQuickWindow &window = rig.window;
        auto *model = rig.model(platform.toLower());
        QVERIFY(model);
        auto *comments = qobject_cast<LocalLiveCommentList *>(model->commentList());
        auto *panel = rig.view->findChild<QQuickItem *>(u"panel-"_s + platform);
        QVERIFY(comments && panel);
        auto *list = panel->findChild<QQuickItem *>(u"commentList"_s);
        auto *bar = panel->findChild<QQuickItem *>(u"commentsScrollBar"_s);
        QVERIFY(list && bar);
        const auto topComment = [list, comments] {
            const int row = ListScrolling::rowAtTop(list);
            return row < 0 ? QString() : comments->comments().at(size_t(row)).id;
        };
        // The newest comment drawn whole at the list's bottom.
        const auto newestShown = [list, comments] {
            QQuickItem *last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                      Q_ARG(int, int(comments->comments().size()) - 1));
            if (!last)
                return false;
            const qreal bottom = last->mapToItem(list, QPointF(0, last->height())).y();
            return bottom > 0 && bottom <= list->height() + 1;
        };
        int next = 0;
        const auto arrive = [comments, limit, &next](int count) {
            for (int i = 0; i < count; ++i)
                comments->append(comment(++next), limit);
        };
        arrive(limit == 500 ? 60 : limit);
        QTRY_VERIFY(newestShown());
        if (scrolled) {
            ListScrolling::dragScrollBar(&window, bar, -120);
            QTRY_VERIFY(!list->property("atYEnd").toBool());
        }
        const QString top = topComment();
        QVERIFY(!top.isEmpty());

        arrive(5);
        // The view lays the new rows out before the list is read.
        list->ensurePolished();
        auto *button = panel->findChild<QQuickItem *>(u"newCommentsButton"_s);
        if (!scrolled) {
            QTRY_VERIFY(newestShown());
            QVERIFY(button && !button->isVisible());
            return;
        }
        QCOMPARE(topComment(), top);
        QVERIFY(!list->property("atYEnd").toBool());
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->property("text").toString(), u"5 new comments"_s);
        QTest::mouseClick(&window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QTRY_VERIFY(newestShown());
        QVERIFY(!button->isVisible());
        // Back at the newest, the list follows again.
        arrive(1);
        QTRY_VERIFY(newestShown());
        QVERIFY(!button->isVisible());
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCaptureConsoleLists)

} // namespace tst_capture_console_lists

#include "tst_capture_console_lists.moc"
