// The shop picker: its rows' texts and locks, the order in which its controls call the host, the
// removal question, and the panel drawn in every language.

#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"

#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/merchantorder/MerchantShopPickerModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTest>

using namespace Qt::StringLiterals;

namespace tst_merchantshoppicker {

namespace {
// Makes a bound, signed-in Singapore shop unless told otherwise. No verification time is set, so
// such a shop reads as bound but not yet confirmed until a test fills in lastVerifiedAt.
MerchantShopProfile shop(const QString &id, const QString &name, const QString &key, bool requiresLogin = false,
                         const QString &region = u"SG"_s)
{
    return MerchantShopProfile{id, {name, key}, region, std::nullopt, requiresLogin};
}

// One shop for each naming case: "a" has a name and a key, "b" has no name, so its key 7002 stands
// in, and needs a new login, and "c" carries the placeholder name with an empty key. The tests
// address them by these ids and by position, so a new shop belongs at the end.
QList<MerchantShopProfile> threeShops()
{
    return {shop(u"a"_s, u"Alpha 旗舰店"_s, u"7001"_s), shop(u"b"_s, QString(), u"7002"_s, true, u"MY"_s),
            shop(u"c"_s, MerchantShopPickerModel::pendingShopName, QString())};
}

// The host's calls in order, one line each.
struct CallLog {
    QStringList calls;
    // The lambdas write to this very object, so a log must not be copied or moved after it is
    // made. The tests declare it after the picker, so it goes first, and no signal may be emitted
    // between the two.
    explicit CallLog(MerchantShopPickerModel &picker)
    {
        using P = MerchantShopPickerModel;
        QObject::connect(&picker, &P::closeRequested, [this] { calls.append(u"close"_s); });
        QObject::connect(&picker, &P::selectRequested, [this](const QString &id) { calls.append(u"select "_s + id); });
        QObject::connect(&picker, &P::addRequested, [this] { calls.append(u"add"_s); });
        QObject::connect(&picker, &P::reauthorizeRequested, [this](const QString &id) { calls.append(u"reauthorize "_s + id); });
        QObject::connect(&picker, &P::removeRequested, [this](const QString &id) { calls.append(u"remove "_s + id); });
        // Both arguments go into one line: changing shop "a" to Thailand is logged as "region a
        // TH", the same words the action rows use.
        QObject::connect(&picker, &P::regionChangeRequested,
                         [this](const QString &id, const QString &code) { calls.append(u"region "_s + id + u' ' + code); });
    }
};
} // namespace

// Each test builds its own picker, feeds it through update() with shops, the selected id and the
// busy flag, then reads rows or watches the signals it emits. The picker changes no shop itself:
// it only requests. What the tests do share is the application's confirmation center and its
// language, so a test that touches either must leave it as it was found.
class TestMerchantShopPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The fixture's own names, drawn on the English page.
    void initTestCase() { ChineseFixtures::allowOnEnglishPages({u"Alpha 旗舰店"_s, u"一家名字非常非常长的东南亚跨境电商旗舰店铺第"_s, u"号"_s}); }

    void rows()
    {
        MerchantShopPickerModel picker;
        // The middle shop is selected, so a picker that marked the first row instead of matching
        // the id would fail.
        picker.update(threeShops(), u"b"_s, false);
        const QVariantList rows = picker.rows();
        QCOMPARE(rows.size(), 3);
        // A field missing from the map reads as false or as an empty string. A check for false
        // therefore proves something only because the same field is seen true on another row or in
        // another state.
        const auto row = [&](int i, const char *field) { return rows.at(i).toMap().value(QString::fromLatin1(field)); };
        // Names: the shop name, else its key; an unbound session keeps the placeholder name.
        QCOMPARE(row(0, "name").toString(), u"Alpha 旗舰店"_s);
        QCOMPARE(row(1, "name").toString(), u"7002"_s);
        QCOMPARE(row(2, "name").toString(), u"待登录店铺"_s);
        QCOMPARE(row(2, "pending").toBool(), true);
        QCOMPARE(row(0, "pending").toBool(), false);
        // States.
        // A stored binding nobody has checked yet is not called connected.
        QCOMPARE(row(0, "stateText").toString(), u"已绑定 · 尚未确认登录"_s);
        QCOMPARE(row(1, "stateText").toString(), u"需要重新授权"_s);
        QCOMPARE(row(1, "warns").toBool(), true);
        QCOMPARE(row(2, "stateText").toString(), u"待登录"_s);
        // Only the selected shop's region can change, and it cannot be chosen again.
        for (int i = 0; i < 3; ++i) {
            const bool selected = i == 1;
            QCOMPARE(row(i, "selected").toBool(), selected);
            QCOMPARE(row(i, "chooseText").toString(), selected ? u"已选择"_s : u"切换"_s);
            QCOMPARE(row(i, "canChoose").toBool(), !selected);
            QCOMPARE(row(i, "canChangeRegion").toBool(), selected);
        }
        // The comparison includes the order of the codes, not just which ones are present.
        QCOMPARE(MerchantShopPickerModel::regionCodes(),
                 QStringList({u"SG"_s, u"MY"_s, u"TH"_s, u"VN"_s, u"PH"_s, u"ID"_s, u"KH"_s}));

        // The busy flag changes without a new update(). The rows are fetched again because the
        // list above is a copy taken before the change.
        picker.setBusy(true);
        for (const QVariant &busyRow : picker.rows()) {
            QCOMPARE(busyRow.toMap().value(u"canChoose"_s).toBool(), false);
            QCOMPARE(busyRow.toMap().value(u"canChangeRegion"_s).toBool(), false);
        }
    }

    // "Connected" is what the seller centre last answered, and says when.
    void stateSaysWhenLastChecked_data()
    {
        QTest::addColumn<QDateTime>("verified");
        QTest::addColumn<bool>("requiresLogin");
        QTest::addColumn<QString>("state");
        // Built in local time and handed over as UTC, so the expected 09:05 holds in whatever time
        // zone the test runs and shows that the text converts back.
        const QDateTime today(QDate::currentDate(), QTime(9, 5));
        QTest::newRow("today") << today.toUTC() << false << u"上次确认已连接 · 09:05"_s;
        // A day other than today needs its date: 18:30 alone would read as this evening.
        QTest::newRow("another day") << QDateTime(QDate(2026, 1, 2), QTime(18, 30)).toUTC() << false << u"上次确认已连接 · 2026-01-02 18:30"_s;
        // The seller centre refused the login since: signing in again, whenever it was last seen.
        QTest::newRow("refused since") << today.toUTC() << true << u"需要重新授权"_s;
    }
    void stateSaysWhenLastChecked()
    {
        QFETCH(QDateTime, verified);
        QFETCH(bool, requiresLogin);
        QFETCH(QString, state);
        MerchantShopProfile profile = shop(u"a"_s, u"Alpha 旗舰店"_s, u"7001"_s, requiresLogin);
        profile.lastVerifiedAt = verified;
        QCOMPARE(MerchantShopPickerModel::stateText(profile), state);
    }

    // An action is a verb followed by its arguments, and expected is the full log in order. An
    // empty list means no signal at all, not even close.
    void actions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("close") << u"close"_s << false << QStringList{u"close"_s};
        QTest::newRow("choose selects, then closes") << u"choose b"_s << false << QStringList{u"select b"_s, u"close"_s};
        QTest::newRow("choosing the selected shop does nothing") << u"choose a"_s << false << QStringList{};
        QTest::newRow("add closes first") << u"add"_s << false << QStringList{u"close"_s, u"add"_s};
        QTest::newRow("re-login closes first") << u"reauthorize b"_s << false << QStringList{u"close"_s, u"reauthorize b"_s};
        QTest::newRow("region keeps the panel open") << u"region a TH"_s << false << QStringList{u"region a TH"_s};
        // Shop "a" is the selected one in these rows, so "b" is refused for the shop, while the
        // next row is refused for its code, which is not among regionCodes().
        QTest::newRow("another shop's region is locked") << u"region b TH"_s << false << QStringList{};
        QTest::newRow("an unknown region is refused") << u"region a XX"_s << false << QStringList{};
        QTest::newRow("an unknown shop is ignored") << u"choose zz"_s << false << QStringList{};
        // The busy rows repeat actions that are accepted above, so the flag alone explains their
        // silence. Removing while not busy is tested apart, because it opens a question.
        QTest::newRow("busy: close") << u"close"_s << true << QStringList{};
        QTest::newRow("busy: choose") << u"choose b"_s << true << QStringList{};
        QTest::newRow("busy: add") << u"add"_s << true << QStringList{};
        QTest::newRow("busy: re-login") << u"reauthorize b"_s << true << QStringList{};
        QTest::newRow("busy: region") << u"region a TH"_s << true << QStringList{};
        QTest::newRow("busy: remove") << u"remove b"_s << true << QStringList{};
    }

    void actions()
    {
        QFETCH(QString, action);
        QFETCH(bool, busy);
        QFETCH(QStringList, expected);
        MerchantShopPickerModel picker;
        picker.update(threeShops(), u"a"_s, busy);
        CallLog log(picker);
        // "region a TH" becomes the verb, the shop id and the code, so ids in the rows may hold no
        // spaces. A new verb needs its own branch below.
        const QStringList words = action.split(u' ');
        if (words[0] == u"close")
            picker.close();
        else if (words[0] == u"choose")
            picker.choose(words[1]);
        else if (words[0] == u"add")
            picker.add();
        else if (words[0] == u"reauthorize")
            picker.reauthorize(words[1]);
        else if (words[0] == u"region")
            picker.changeRegion(words[1], words[2]);
        else if (words[0] == u"remove")
            picker.remove(words[1]);
        QCOMPARE(log.calls, expected);
        // Catches a removal that stays silent in the log but still opens its question while busy.
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
    }

    void removalAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void removalAsksFirst()
    {
        QFETCH(bool, confirm);
        MerchantShopPickerModel picker;
        picker.update(threeShops(), u"a"_s, false);
        CallLog log(picker);
        // Only close is emitted here. The remove request waits for the merchant's answer, which
        // the test gives further down.
        picker.remove(u"b"_s);
        // The panel is gone before the question is asked; a nameless shop is named by its key.
        QCOMPARE(log.calls, QStringList{u"close"_s});
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        QVERIFY(center.hasRequest());
        QCOMPARE(center.title(), u"移除本机店铺"_s);
        // The two escapes are Unicode's first-strong isolate and its closing mark. They keep a
        // shop name's writing direction from disturbing the sentence around it, and being
        // invisible they are easily lost when this text is edited.
        QCOMPARE(center.message(), u"将移除“\u20687002\u2069”在这台电脑上的店铺记录和登录信息。重新使用时需要再次登录。"_s);
        QCOMPARE(center.confirmTitle(), u"移除"_s);
        QCOMPARE(center.icon(), u"trash"_s);
        QCOMPARE(center.toneName(), u"primary"_s);
        if (confirm)
            center.confirm();
        else
            center.cancel();
        // Cancelling adds nothing to the log. Either answer must also empty the shared center, or
        // the next row would begin with an old question.
        QCOMPARE(log.calls, confirm ? QStringList({u"close"_s, u"remove b"_s}) : QStringList{u"close"_s});
        QVERIFY(!center.hasRequest());
    }

    // The question names the shop as its row does: the placeholder of a shop not yet signed in in
    // the merchant's language, a shop's own name as written even where it reads like a text of
    // the catalog.
    void removalNamesTheShopAsItsRowDoes_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void removalNamesTheShopAsItsRowDoes()
    {
        QFETCH(QString, code);
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        MerchantShopPickerModel picker;
        QList<MerchantShopProfile> shops = threeShops();
        // The name is the same word as the question's title button, so a lookup that translated
        // names too would replace it.
        shops.append(shop(u"d"_s, u"移除"_s, u"7004"_s));
        picker.update(shops, u"a"_s, false);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        // A failed check returns at once, and this still withdraws the open question from the
        // shared center. Declared after the picker, it runs while the picker is alive.
        const auto answered = qScopeGuard([&center] { center.cancel(); });

        picker.remove(u"c"_s);
        QVERIFY(center.hasRequest());
        // The center holds the message in its source language, and the translation happens when it
        // is read, so one question can be checked in any language.
        const QString pending = catalog.text(center.message(), code);
        const QString pendingName = catalog.text(MerchantShopPickerModel::pendingShopName, code);
        // Chinese is the source language: there the placeholder translates to itself and these two
        // checks could not hold.
        if (code != u"zh-Hans") {
            QVERIFY(pendingName != MerchantShopPickerModel::pendingShopName);
            QVERIFY2(!pending.contains(MerchantShopPickerModel::pendingShopName), qPrintable(pending));
        }
        QVERIFY2(pending.contains(pendingName), qPrintable(pending));
        // Withdrawn before the next removal, so that the following hasRequest() speaks for shop
        // "d" alone.
        center.cancel();

        picker.remove(u"d"_s);
        QVERIFY(center.hasRequest());
        const QString own = catalog.text(center.message(), code);
        QVERIFY2(own.contains(u"移除"_s), qPrintable(own));
        // The name stayed Chinese, so this separately proves that the sentence around it was
        // translated.
        QVERIFY2(own != center.message() || code == u"zh-Hans", qPrintable(own));
    }

    // The merchant opens the panel in the language already chosen: each is laid out from the start in it.
    void panelDrawn_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : LocalizationCatalog::languages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void panelDrawn()
    {
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        // The language belongs to the whole application, and other tests compare Chinese texts.
        // Declared before the engine and the window, this guard runs after both are gone, so the
        // panel is not translated again while it is torn down.
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        // Qt Quick Controls takes its style when its QML is first loaded, so this has to come
        // before the component.
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        MerchantShopPickerModel picker;
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/merchantorder/MerchantShopPickerView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The picker is handed over as an initial property, so the panel's bindings find it on
        // their first evaluation.
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"picker"_s, QVariant::fromValue(&picker)}}));
        auto *panel = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(panel);
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        // This sets the visual parent only. The unique_ptr still owns the panel, and the window,
        // declared later, is destroyed before it.
        panel->setParentItem(window.contentItem());
        window.resize(570, 600);
        window.show();

        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        struct State {
            QString name;
            QList<MerchantShopProfile> shops;
            bool busy;
        };
        QList<MerchantShopProfile> many = threeShops();
        // Six long-named shops join the three, giving nine rows to overfill the list. For i = 5
        // the key is 749512345678905 and the name ends in 第5号. initTestCase() allows the name's
        // parts before and after the digit, so a change here needs one there.
        for (int i = 0; i < 6; ++i)
            many.append(shop(u"x%1"_s.arg(i), u"一家名字非常非常长的东南亚跨境电商旗舰店铺第%1号"_s.arg(i), u"74951234567890%1"_s.arg(i)));
        const QList<State> states{{u"empty"_s, {}, false}, {u"shops"_s, threeShops(), false}, {u"busy"_s, many, true}};
        QStringList faults;
        for (const State &state : states) {
            // The same panel passes through the states in turn, so each picture also shows that
            // nothing of the state before it lingers.
            picker.update(state.shops, u"a"_s, state.busy);
            QCOMPARE(panel->findChild<QQuickItem *>(u"shopPickerEmpty"_s)->isVisible(), state.shops.isEmpty());
            QCOMPARE(panel->findChild<QQuickItem *>(u"shopPickerBusyNote"_s)->isVisible(), state.busy);
            QCOMPARE(panel->findChild<QQuickItem *>(u"shopPickerAdd"_s)->isEnabled(), !state.busy);
            QCOMPARE(panel->findChild<QQuickItem *>(u"shopPickerClose"_s)->isEnabled(), !state.busy);
            // The list scrolls past 350 points instead of growing the panel.
            QVERIFY(panel->findChild<QQuickItem *>(u"shopPickerList"_s)->height() <= 350);
            const QImage picture = window.grabWindow();
            // Saved before the layout is judged, so a faulty layout leaves its picture behind.
            QVERIFY(picture.save(folder + u"/merchant-shop-picker-%1-%2.png"_s.arg(state.name, code)));
            for (const QString &fault : LayoutFit::faults(panel))
                faults.append(u"%1 %2: %3"_s.arg(state.name, code, fault));
        }
        // Faults are collected over the three states and reported together, the first 30 at most.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestMerchantShopPicker)

} // namespace tst_merchantshoppicker

#include "tst_merchantshoppicker.moc"
