// The overseas platform connection page: the registry's platforms, the note per adapter kind, the
// entry opened through the desktop's opener (confirmed only when the opener took it), and the page
// drawn in every language.

#include "support/LayoutFit.h"

#include "app/Localization.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/commentcookietest/CommentCookieTestViewModel.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_connectionpage {

// Cases that open an entry hook a page model with hook(), press openEntry(), then compare the
// page's message with what the two hooks recorded in the members below.
class TestConnectionPage : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;
    QStringList m_errors;
    bool m_accepts = true;

    // Both hooks capture this, so a hooked page must not outlive the test object. The opener's
    // return value tells the page whether the opening was taken; m_accepts is read at the moment
    // of the call, which lets refusedOpen() change it after hooking.
    void hook(CommentCookieTestViewModel &page)
    {
        page.setHooks({[this](QUrl url) {
                           m_opened.append(url);
                           return m_accepts;
                       },
                       [this](QString text) { m_errors.append(text); }});
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so a refusal or a recorded
    // address from one case can't reach the next.
    void init()
    {
        m_opened.clear();
        m_errors.clear();
        m_accepts = true;
    }

    void notes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("note");
        QTest::newRow("tiktok") << u"tiktok"_s << u"无需输入：TikTok 工作台登录态会用于解析当前直播"_s;
        QTest::newRow("shopee") << u"shopee"_s << u"无需输入：Shopee 工作台登录态会用于解析当前直播"_s;
        QTest::newRow("facebook") << u"facebook"_s << u"请在添加直播间中选择直播链接或我的直播"_s;
        // A key without an adapter still has to give the merchant a note, not an empty line.
        QTest::newRow("no adapter") << u"youtube"_s << u"当前平台暂未支持弹幕展示"_s;
    }
    void notes()
    {
        QFETCH(QString, key);
        QFETCH(QString, note);
        CommentPlatform platform;
        platform.id = 42;
        platform.key = key;
        platform.name = u"Other"_s;
        // The id and the name are the same in every row, so the differing notes can only come from
        // the key, by way of directCommentAdapter().
        QCOMPARE(CommentCookieTestViewModel::noteFor(platform.directCommentAdapter()), note);
    }

    void firstDisplayAndChoice()
    {
        CommentCookieTestViewModel page;
        hook(page);
        // Id 0 is chosen from the start and is the first row, so openEntry() works before any
        // selectPlatform() call.
        QCOMPARE(page.selectedPlatformId(), 0);
        QCOMPARE(page.platformRows().size(), 3);
        QVERIFY(page.platformRows().at(0).toMap().value(u"selected"_s).toBool());
        QCOMPARE(page.message(), QString());
        page.openEntry();
        QCOMPARE(page.message(), u"已打开 TikTok 入口"_s);
        // Another platform changes the note at once and leaves the message.
        page.selectPlatform(7);
        QCOMPARE(page.note(), u"请在添加直播间中选择直播链接或我的直播"_s);
        QCOMPARE(page.message(), u"已打开 TikTok 入口"_s);
        page.openEntry();
        page.openEntry();
        // One TikTok opening and two Facebook ones. Indexes 1 and 2 are the Facebook pair: a
        // repeated press opens again, with the same address.
        QCOMPARE(m_opened.size(), 3);
        QCOMPARE(m_opened.at(1), m_opened.at(2));
        QCOMPARE(page.message(), u"已打开 Facebook 入口"_s);
        QVERIFY(m_errors.isEmpty());
    }

    // An entry nothing opened is an error, never a confirmation.
    void refusedOpen()
    {
        CommentCookieTestViewModel page;
        hook(page);
        m_accepts = false;
        page.selectPlatform(6);
        page.openEntry();
        QCOMPARE(m_errors, QStringList{u"无法打开 Shopee 入口"_s});
        // Nothing was confirmed on this page before, so an empty message shows that the refusal
        // wrote none.
        QCOMPARE(page.message(), QString());
    }

    // The merchant opens the page in the language already chosen: each is laid out from the start in it.
    void drawn_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void drawn()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        // The language is shared by the whole process and the other cases compare Chinese texts;
        // the guard puts it back even when a QVERIFY2 returns early.
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/commentcookietest/CommentCookieTestView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        auto *model = page->property("viewModel").value<CommentCookieTestViewModel *>();
        // Hooked before openEntry(), so the picture shows the confirmation while the address is
        // only recorded.
        hook(*model);
        model->selectPlatform(6);
        model->openEntry();
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        // Sized before it is shown: a window shown at 0 x 0 draws nothing worth checking.
        window.resize(ShellArea::page(ShellArea::smallestWindow));
        // This sets the visual parent only. The unique_ptr still owns the page, and the window,
        // declared later, is destroyed first.
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        // Faults are gathered over both sizes and checked at the end, so one run reports them
        // together and the pictures are saved even when the layout fails.
        QStringList faults;
        for (const QSize size : {ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)}) {
            window.resize(size);
            page->setSize(size);
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + u"/connection-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(page))
                faults.append(u"%1 %2: %3"_s.arg(code).arg(size.width()).arg(fault));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestConnectionPage)

} // namespace tst_connectionpage

#include "tst_connectionpage.moc"
