// The capture console as a merchant finds it once a streamer and a shop are saved: drawn in every
// language at the page size of the smallest and of the default window, and as its own window. The
// field for another streamer or shop keeps room to type in, the comment lists show comments, and
// nothing leaves its box.
#include "app/Localization.h"
#include "capture/LocalLiveTestModel.h"
#include "platform/UserDefaults.h"
#include "support/ConsoleRig.h"
#include "support/LayoutFit.h"
#include "ui/CatalogTranslator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_capture_console_fit {

namespace {
// Narrower than this the field shows too little of a streamer's ID or a shop's link to type it.
constexpr qreal typingWidth = 160.0;

// A room saved by an earlier query, as the console stores it.
void saveRoom(const QString &platform, const QString &input, const QString &name, const QString &title)
{
    LocalLiveRoom room;
    room.id = input;
    room.input = input;
    room.name = name;
    room.title = title;
    room.state = LocalLiveRoom::LiveState::live;
    UserDefaults::standard().setValue(u"local-live-rooms-"_s + platform,
                                      QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact));
    UserDefaults::standard().setValue(u"local-live-input-"_s + platform, input);
}

LocalLiveComment comment(int number)
{
    return ConsoleRig::comment(number, u"Nguyễn Minh %1"_s, u"Lấy giúp em mẫu số %1 size M, cảm ơn shop nhiều nhé"_s);
}
} // namespace

class TestCaptureConsoleFit : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        QQuickStyle::setStyle(u"Basic"_s);
        saveRoom(u"TikTok"_s, u"nimbrel.demo"_s, u"Nimbrel Demo Streamer"_s, u"Flash sale tonight"_s);
        saveRoom(u"Shopee"_s, u"https://live.shopee.sg/share?from=live&session=880002"_s, u"Nimbrel SG Shop"_s,
                 u"Live deals every evening"_s);
    }

    void consoleFitsEveryLanguage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("embedded");
        // As a page of the signed-in shell, and as the whole content of a window under its menu bar.
        QTest::newRow("page of the smallest window") << ShellArea::page(ShellArea::smallestWindow) << true;
        QTest::newRow("page of the default window") << ShellArea::page(ShellArea::defaultWindow) << true;
        QTest::newRow("own window, smallest") << ShellArea::content(ShellArea::smallestWindow) << false;
        QTest::newRow("own window, default") << ShellArea::content(ShellArea::defaultWindow) << false;
    }
    void consoleFitsEveryLanguage()
    {
        QFETCH(QSize, size);
        QFETCH(bool, embedded);
        ConsoleRig rig;
        QVERIFY2(rig.show(size, embedded), qPrintable(rig.error));
        QQuickItem *view = rig.view;
        QQuickWindow &window = rig.window;

        QStringList faults;
        for (const QString &platform : {u"tiktok"_s, u"shopee"_s}) {
            auto *model = rig.model(platform);
            QVERIFY(model);
            // The saved one is chosen: its card and "Remove" show beside the field.
            QVERIFY(model->roomCard().contains(u"name"_s));
            auto *comments = qobject_cast<LocalLiveCommentList *>(model->commentList());
            QVERIFY(comments);
            for (int i = 1; i <= 4; ++i)
                comments->append(comment(i), 500);
        }

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        const QString tag = u"%1x%2%3"_s.arg(size.width()).arg(size.height()).arg(embedded ? u"-page"_s : QString());
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + u"/capture-console-%1-%2.png"_s.arg(tag, code)));
            for (const QString &platform : {u"TikTok"_s, u"Shopee"_s}) {
                auto *panel = view->findChild<QQuickItem *>(u"panel-"_s + platform);
                QVERIFY(panel);
                auto *input = panel->findChild<QQuickItem *>(u"roomInput"_s);
                QVERIFY(input && input->isVisible());
                if (input->width() < typingWidth)
                    faults.append(u"%1 %2: the field is %3 wide"_s.arg(code, platform).arg(input->width()));
                // At least two comments in view, whole.
                auto *list = panel->findChild<QQuickItem *>(u"commentList"_s);
                QVERIFY(list);
                const auto *first = qobject_cast<QQuickItem *>(list->property("contentItem").value<QObject *>());
                qreal rowHeight = 0;
                for (QQuickItem *row : first->childItems())
                    rowHeight = std::max(rowHeight, row->height());
                QVERIFY(rowHeight > 0);
                if (list->height() < 2 * rowHeight + list->property("spacing").toReal())
                    faults.append(u"%1 %2: the comment list is %3 high, a comment %4"_s.arg(code, platform).arg(list->height()).arg(rowHeight));
            }
            for (const QString &fault : LayoutFit::faults(view))
                faults.append(code + u": "_s + fault);
        }
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestCaptureConsoleFit)

} // namespace tst_capture_console_fit

#include "tst_capture_console_fit.moc"
