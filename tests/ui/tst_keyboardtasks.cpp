// Tasks done by keyboard alone, against the back-end double: Tab reaches what a click would
// choose, shows it with a ring, and Space or Return does what the click does.

#include "app/AppConfirmationCenter.h"
#include "runner/TestRegistry.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/SettingsViewRig.h"
#include "ui/pages/settings/CommentRuleEditor.h"
#include "ui/pages/settings/TagTemplateEditor.h"

#include <QPointer>
#include <QQmlComponent>
#include <QSignalSpy>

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

// Every item named `name` under `root`, in tree order.
QList<QQuickItem *> namedItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        found.append(namedItems(child, name));
    }
    return found;
}
} // namespace

class TestKeyboardTasks : public QObject {
    Q_OBJECT

    SettingsViewRig m_rig;
    std::unique_ptr<QObject> m_question;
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

    // The shell's question card over the settings screen, as the app shows it when asked.
    bool showQuestions()
    {
        QQmlComponent question(qmlEngine(m_rig.page()));
        question.setData("import QtQuick\nimport Nimbrel\nAppConfirmationOverlay { }", QUrl(u"qrc:/Nimbrel/KeyboardQuestion.qml"_s));
        m_question.reset(question.create());
        auto *overlay = qobject_cast<QQuickItem *>(m_question.get());
        if (!overlay)
            return false;
        overlay->setParentItem(window()->contentItem());
        overlay->setSize(window()->size());
        return true;
    }

    // Whether the list row holding `item` is the chosen one: the first of the item and its
    // parents that says, by its own `active` or its row's.
    static bool rowActive(const QQuickItem *item)
    {
        for (; item; item = item->parentItem()) {
            if (const QVariant active = item->property("active"); active.isValid())
                return active.toBool();
            if (const QVariant row = item->property("modelData"); row.isValid())
                return row.toMap().value(u"active"_s).toBool();
        }
        return false;
    }

    // The rows of a settings tab's list.
    int rowCount(const QString &tab) const
    {
        if (tab == u"room")
            return model()->roomRows().size();
        if (tab == u"mapping")
            return model()->mappingRows().size();
        return model()->commentEditor()->templateRows().size();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_rig.start(FakeBackend::defaultFixture())); }
    void cleanupTestCase() { m_rig.stop(); }
    void init()
    {
        SettingsViewRig::clearWarnings();
        m_rig.restoreFixture();
    }
    void cleanup()
    {
        AppConfirmationCenter::shared().cancel();
        m_question.reset();
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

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
    // A row chosen from a settings list: Tab reaches it (or its edit button) with its ring, Space or
    // Return chooses it, and the row keeps the keyboard.
    void chooseARow_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<int>("key");
        QTest::newRow("room by Space") << u"room"_s << u"roomRow"_s << u"rowFocusRing"_s << int(Qt::Key_Space);
        QTest::newRow("room by Return") << u"room"_s << u"roomRow"_s << u"rowFocusRing"_s << int(Qt::Key_Return);
        QTest::newRow("mapping") << u"mapping"_s << u"mappingEditButton"_s << u"chromeFocusRing"_s << int(Qt::Key_Space);
        QTest::newRow("comment rule") << u"commentFormat"_s << u"commentTemplateEntry."_s << u"chromeFocusRing"_s
                                      << int(Qt::Key_Return);
        QTest::newRow("blacklist mode") << u"blacklist"_s << u"blacklistModeCard-"_s << u"rowFocusRing"_s << int(Qt::Key_Space);
    }
    void chooseARow()
    {
        QFETCH(QString, tab);
        QFETCH(QString, stop);
        QFETCH(QString, ring);
        QFETCH(int, key);
        // A second room and a second mapping group to choose.
        QJsonObject &state = m_rig.backend().state();
        QJsonArray rooms = state.value(u"rooms"_s).toArray();
        rooms.append(QJsonObject{{u"id"_s, u"room-tt2"_s}, {u"roomName"_s, u"晚间专场"_s}, {u"liveType"_s, u"0"_s}});
        state.insert(u"rooms"_s, rooms);
        QJsonArray mappings = state.value(u"mappings"_s).toArray();
        mappings.append(QJsonObject{{u"id"_s, u"map-2"_s}, {u"danmuMappingName"_s, u"尺码"_s},
                                    {u"danmuMappingElement"_s, u"[{\"id\":\"1\",\"text\":\"大\",\"value\":\"L\"}]"_s}});
        state.insert(u"mappings"_s, mappings);
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        QVERIFY(m_rig.open(tab));
        SettingsViewModel *vm = model();
        const auto chosen = [vm, &tab]() -> QString {
            if (tab == u"blacklist")
                return QString::number(vm->blacklistMode());
            if (tab == u"mapping")
                return vm->editingMappingId();
            if (tab == u"commentFormat")
                return vm->commentEditor()->selectedCommentTemplateId();
            for (const QVariant &room : vm->roomRows())
                if (room.toMap().value(u"active"_s).toBool())
                    return room.toMap().value(u"id"_s).toString();
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(tab == u"blacklist" || rowCount(tab) >= 2, 20000);
        const QString before = chosen();
        const QPointer<QQuickItem> item = tabTo([&](QQuickItem *focus) {
            return focus->objectName().startsWith(stop) && !rowActive(focus);
        });
        QVERIFY(item);
        QVERIFY(ringShows(item, ring));
        QTest::keyClick(window(), Qt::Key(key));
        QTRY_VERIFY(chosen() != before);
        QTRY_VERIFY(item && rowActive(item));
        QCOMPARE(focused(), item.data());
    }

    // Deleting from a settings list: Tab from the row's last stop reaches its delete button, shown
    // with a ring; Space asks, and the question's own button, reached by Shift+Tab, answers it.
    void deleteARow_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("rowStop");
        QTest::addColumn<QString>("deleteButton");
        QTest::newRow("room") << u"room"_s << u"roomRow"_s << u"roomDeleteButton"_s;
        QTest::newRow("mapping") << u"mapping"_s << u"mappingCopyButton"_s << u"mappingDeleteButton"_s;
        QTest::newRow("comment rule") << u"commentFormat"_s << u"commentTemplateEntry."_s << u"commentTemplateDelete."_s;
    }
    void deleteARow()
    {
        QFETCH(QString, tab);
        QFETCH(QString, rowStop);
        QFETCH(QString, deleteButton);
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        QVERIFY(m_rig.open(tab));
        QVERIFY(showQuestions());
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(tab) >= 1, 20000);
        const int rows = rowCount(tab);
        QQuickItem *before = nullptr;
        QQuickItem *button = tabTo([&](QQuickItem *item) {
            if (item->objectName().startsWith(deleteButton))
                return true;
            before = item;
            return false;
        });
        QVERIFY(button);
        QVERIFY(before && before->objectName().startsWith(rowStop));
        QVERIFY(button->isVisible());
        QVERIFY(ringShows(button, u"chromeFocusRing"_s));
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        auto *question = qobject_cast<QQuickItem *>(m_question.get());
        QTRY_VERIFY(question->hasActiveFocus());
        // A deletion is never the answer of a bare Return: that keeps the row.
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        QCOMPARE(rowCount(tab), rows);
        QTRY_COMPARE(window()->activeFocusItem(), button);
        // Its own button, reached by Shift+Tab (the card's last), deletes it.
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        QTRY_VERIFY(question->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window()->activeFocusItem()->objectName(), u"confirmationConfirmButton"_s);
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(tab), rows - 1, 20000);
    }
    // A room deleted by keys leaves the keyboard where no key acts: the next room's form shows in
    // the same controls, and a Space on the one the keyboard went back to changed it unasked.
    void deletingARoomLeavesNoKeyActingOnTheNextRoom_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("keyboard on a mapping, delete clicked") << u"mappingChip"_s;
        QTest::newRow("delete reached by Tab") << u"roomDeleteButton"_s;
    }
    void deletingARoomLeavesNoKeyActingOnTheNextRoom()
    {
        QFETCH(QString, opener);
        QJsonObject &state = m_rig.backend().state();
        QJsonArray rooms = state.value(u"rooms"_s).toArray();
        rooms.append(QJsonObject{{u"id"_s, u"room-tt2"_s}, {u"roomName"_s, u"晚间专场"_s}, {u"liveType"_s, u"0"_s}});
        state.insert(u"rooms"_s, rooms);
        QVERIFY(m_rig.showLoaded(QSize(1180, 760), true));
        QVERIFY(m_rig.open(u"room"_s));
        QVERIFY(showQuestions());
        SettingsViewModel *vm = model();
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(u"room"_s) == 2 && !vm->isLoadingRoomSetting() && !vm->mappingChips().isEmpty(), 20000);
        const QString deleted = vm->selectedRoomId();
        QVERIFY(!deleted.isEmpty());
        // The chosen room's row and its delete button.
        QQuickItem *row = nullptr;
        for (QQuickItem *item : namedItems(window()->contentItem(), u"roomRow"_s))
            if (rowActive(item))
                row = item;
        QVERIFY(row);
        QQuickItem *button = nullptr;
        for (QQuickItem *item : namedItems(row->parentItem(), u"roomDeleteButton"_s))
            button = item;
        QVERIFY(button);
        if (opener == u"mappingChip") {
            QQuickItem *chip = tabTo([](QQuickItem *item) { return item->objectName() == u"mappingChip"; });
            QVERIFY(chip);
            // Over the row its delete button slides in; the click leaves the keyboard on the chip.
            QTest::mouseMove(window(), row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
            QTRY_VERIFY(button->isVisible() && button->opacity() == 1.0);
            QCOMPARE(focused(), chip);
            QTest::mouseClick(window(), Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        } else {
            QCOMPARE(tabTo([button](QQuickItem *item) { return item == button; }), button);
            QTest::keyClick(window(), Qt::Key_Space);
        }
        QTRY_VERIFY(AppConfirmationCenter::shared().hasRequest());
        auto *question = qobject_cast<QQuickItem *>(m_question.get());
        QTRY_VERIFY(question->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(KeyTyping::focusName(window()), u"confirmationConfirmButton"_s);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(u"room"_s), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->selectedRoomId().isEmpty() && vm->selectedRoomId() != deleted
                                     && !vm->isLoadingRoomSetting(), 20000);
        // Where the keyboard is, nothing acts and no ring shows.
        QQuickItem *now = focused();
        QVERIFY(now);
        QVERIFY2(!now->activeFocusOnTab(), qPrintable(now->objectName()));
        QVERIFY(!ringShows(now, u"chipFocusRing"_s) && !ringShows(now, u"chromeFocusRing"_s) && !ringShows(now, u"rowFocusRing"_s));
        const QVariantList chips = vm->mappingChips();
        const bool saveable = vm->canSaveRoomConfiguration();
        const QString chosen = vm->selectedRoomId();
        QTest::keyClick(window(), Qt::Key_Space);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(vm->mappingChips(), chips);
        QCOMPARE(vm->canSaveRoomConfiguration(), saveable);
        QCOMPARE(vm->selectedRoomId(), chosen);
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
    }
    // Controls of other pages that a click alone used to reach: Tab reaches each with its ring,
    // and Space or Return does what the click does, once.
    void aControlAnswersTheKeyboard_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<QByteArray>("clicked");
        QTest::addColumn<int>("key");
        QTest::newRow("legal link") << u"LegalLink { text: \"用户协议\"; linkEnabled: true }"_s << u"legalLinkFocusRing"_s
                                    << QByteArray(SIGNAL(activated())) << int(Qt::Key_Return);
        QTest::newRow("remark chip") << u"OrderRemarkChip { text: \"今天\" }"_s << u"rowFocusRing"_s
                                     << QByteArray(SIGNAL(clicked())) << int(Qt::Key_Space);
    }
    void aControlAnswersTheKeyboard()
    {
        QFETCH(QString, control);
        QFETCH(QString, ring);
        QFETCH(QByteArray, clicked);
        QFETCH(int, key);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData(("import QtQuick\nimport Nimbrel\nItem { width: 300; height: 100\n " + control + " }").toUtf8(),
                          QUrl(u"qrc:/Nimbrel/KeyboardControl.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickItem *item = root->childItems().value(0);
        QVERIFY(item);
        QQuickWindow window;
        window.resize(300, 100);
        root->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy spy(item, clicked.constData());
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem(), item);
        QVERIFY(ringShows(item, ring));
        QTest::keyClick(&window, Qt::Key(key));
        QCOMPARE(spy.count(), 1);
    }
};

NIMBREL_PAGE_TEST_MAIN(TestKeyboardTasks)

} // namespace tst_keyboardtasks

#include "tst_keyboardtasks.moc"
