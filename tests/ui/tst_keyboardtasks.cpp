// Tasks done by keyboard alone, against the back-end double: Tab reaches what a click would
// choose, shows it with a ring, and Space or Return does what the click does.

#include "app/AppConfirmationCenter.h"
#include "runner/TestRegistry.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/SettingsViewRig.h"
#include "ui/pages/settings/TagTemplateEditor.h"

using namespace Qt::StringLiterals;

namespace tst_keyboardtasks {

namespace {
// The ring drawn for the item holding the keyboard: the first shown item named `ring` inside it.
bool ringShows(const QQuickItem *item, const QString &ring)
{
    for (const QQuickItem *child : item->childItems()) {
        if (child->objectName() == ring && child->isVisible())
            return true;
        if (ringShows(child, ring))
            return true;
    }
    return false;
}
} // namespace

class TestKeyboardTasks : public QObject {
    Q_OBJECT

    SettingsViewRig m_rig;
    QQuickWindow *window() const { return m_rig.window(); }
    SettingsViewModel *model() const { return m_rig.model(); }
    QQuickItem *focused() const { return window()->activeFocusItem(); }

    // Tabs from where the keyboard is until `accept` takes what holds it; at most `limit` presses.
    template <typename Accept> QQuickItem *tabTo(Accept accept, int limit = 150)
    {
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            if (QQuickItem *item = focused(); item && accept(item))
                return item;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_rig.start(FakeBackend::defaultFixture())); }
    void cleanupTestCase() { m_rig.stop(); }
    void init()
    {
        SettingsViewRig::clearWarnings();
        m_rig.restoreFixture();
    }
    void cleanup() { QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n'))); }

    // A room's required tag template: Tab reaches a card the room does not use, Space or Return
    // makes it the room's.
    void chooseARoomsTagTemplate_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void chooseARoomsTagTemplate()
    {
        QFETCH(int, key);
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        SettingsViewModel *vm = model();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoadingRoomSetting() && vm->tagTemplateCards().size() >= 2, 20000);
        const QString before = vm->selectedRoomTemplateId();
        QQuickItem *card = tabTo([&](QQuickItem *item) {
            return item->objectName() == u"tagTemplateCard" &&
                   item->property("item").toMap().value(u"id"_s).toString() != before;
        });
        QVERIFY(card);
        QVERIFY(ringShows(card, u"rowFocusRing"_s));
        const QString chosen = card->property("item").toMap().value(u"id"_s).toString();
        QTest::keyClick(window(), Qt::Key(key));
        QTRY_COMPARE(vm->selectedRoomTemplateId(), chosen);
        // The card keeps the keyboard, now marked as chosen.
        QCOMPARE(focused(), card);
        QVERIFY(card->property("selected").toBool());
    }

    // The tag template page: Tab reaches the list's other template and Space opens it; then Tab
    // reaches an element of the library and Return adds it to the open template.
    void openATemplateAndAddAnElement()
    {
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        QVERIFY(m_rig.open(u"tag"_s));
        TagTemplateEditor *editor = model()->tagEditor();
        QTRY_VERIFY_WITH_TIMEOUT(editor->templateCount() >= 2 && editor->holdsLoadedTemplate(), 20000);
        const auto openId = [editor] {
            for (const QVariant &row : editor->templateRows())
                if (row.toMap().value(u"active"_s).toBool())
                    return row.toMap().value(u"id"_s).toString();
            return QString();
        };
        const QString before = openId();
        QQuickItem *row = tabTo([&](QQuickItem *item) {
            return item->objectName().startsWith(u"tagTemplateRowItem-") &&
                   item->objectName() != u"tagTemplateRowItem-"_s + before;
        });
        QVERIFY(row);
        QVERIFY(ringShows(row, u"tagTemplateRowFocusRing"_s));
        const QString wanted = row->objectName().mid(QStringLiteral("tagTemplateRowItem-").size());
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_COMPARE(openId(), wanted);
        QTRY_VERIFY(editor->holdsLoadedTemplate());
        QCOMPARE(focused(), row);
        // The row's delete button is the next stop; Space asks before deleting, Escape keeps it.
        QTest::keyClick(window(), Qt::Key_Tab);
        QCOMPARE(KeyTyping::focusName(window()), u"tagTemplateDelete"_s);
        QVERIFY(focused()->isVisible());
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        AppConfirmationCenter::shared().cancel();
        QCOMPARE(editor->templateCount(), 2);

        const int elements = editor->elementCount();
        QQuickItem *kind = tabTo([](QQuickItem *item) { return item->objectName().startsWith(u"tagLibraryRow-"); });
        QVERIFY(kind);
        QVERIFY(ringShows(kind, u"tagLibraryRowFocusRing"_s));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(editor->elementCount(), elements + 1);
        // Again from the same row: one press is one element.
        QCOMPARE(focused(), kind);
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_COMPARE(editor->elementCount(), elements + 2);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestKeyboardTasks)

} // namespace tst_keyboardtasks

#include "tst_keyboardtasks.moc"
