// The comment rule tab drawn headless against the back-end double: driven by its object names as
// the merchant would, pictures of its states for a person to look at, and every text inside its
// box in all twelve languages.
#include "runner/TestRegistry.h"
#include "support/ChineseFixtures.h"
#include "support/KeyTyping.h"
#include "support/LayoutFit.h"
#include "support/SettingsViewRig.h"
#include "ui/pages/settings/CommentRuleEditor.h"

#include "app/AppConfirmationCenter.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace tst_commentrulepage {

namespace {
// Kind pickers carry the rule's id in their object names, while the other row items carry the
// row's index. QUuid::toString gives lower-case hex, so toUpper is needed for the names built here
// to match the ones on screen.
QString rowId(const CommentRule &rule) { return rule.id.toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

// One rig serves all the tests: initTestCase starts it once, and Qt Test calls init before each
// test function and again before each data row. A test must call showTab first, because that sets
// m_page, the root under which item() searches.
class TestCommentRulePage : public QObject {
    Q_OBJECT

    SettingsViewRig m_rig;
    QQuickWindow *window() const { return m_rig.window(); }
    // Null until showTab has run, and null again if the screen failed to load; item() then returns
    // null instead of searching.
    QQuickItem *m_page = nullptr;

    // The settings screen where the shell puts it, on its comment rule tab with the first
    // template opened.
    CommentRuleEditor *showTab(QSize size)
    {
        m_page = m_rig.showLoaded(size, true);
        if (!m_page)
            return nullptr;
        m_rig.screen()->selectSettingsTab(u"commentFormat"_s);
        CommentRuleEditor *editor = m_rig.model()->commentEditor();
        // The rows exist only after three things: the tab's page is created, a template is
        // selected, and its detail has arrived. Returning earlier would let a test call
        // commentRules().first() on an empty list or read rows that the arriving detail then
        // replaces.
        if (!QTest::qWaitFor([&] { return item(u"settingsCommentPage"_s) && !editor->selectedCommentTemplateId().isEmpty()
                                          && !editor->isLoadingCommentDetail(); }, scaledWaitMs(20000)))
            return nullptr;
        return editor;
    }

    // Searches anew on each call, so a test that changes a row's kind or the mode gets the items
    // as they are now. Null is an ordinary answer for something not yet created, which is why
    // waiting callers test the pointer before asking for isVisible().
    QQuickItem *item(const QString &name) const { return m_page ? SettingsViewRig::find(m_page, name) : nullptr; }

    // A null or hidden target fails the test here. QVERIFY returns only from the function it
    // stands in, so the calling test still runs its next line.
    void click(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY(target->isVisible());
        // A field just shown is laid out on the next polish; grabbing polishes first.
        window()->grabWindow();
        // The target's own coordinates become scene coordinates, which mouseClick takes as window
        // positions. An 80 by 30 button whose corner is at (200, 100) is clicked at (240, 115).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    // For Latin-1 text such as "red" or "5~" only: toLatin1() gives 0 for a Chinese character.
    // Tests that enter Chinese by keyboard go through KeyTyping instead.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    void shoot(const QString &name)
    {
        QVERIFY(SettingsViewRig::savePicture(window(), QStringLiteral(NIMBREL_SCREENSHOT_DIR), u"commentrule-"_s + name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Rule values are the merchant's own data and stay Chinese when the page switches
        // language; everyLanguageFits, for one, fills a keyword with 红 before it goes through the
        // languages.
        ChineseFixtures::allowOnEnglishPages({u"号"_s, u"红"_s});
        QVERIFY(m_rig.start(FakeBackend::defaultFixture()));
    }

    void cleanupTestCase() { m_rig.stop(); }

    void init()
    {
        // Warnings are collected globally, so without this a test's closing check would also
        // report what an earlier test caused.
        SettingsViewRig::clearWarnings();
        m_rig.restoreFixture();
        // rendersItsStates puts this entry into the back end's state and does not take it out
        // itself. Removing it here keeps it from steering the saves of later tests, even when that
        // test stopped halfway.
        m_rig.backend().state().remove(u"danmuRuleScript"_s);
    }

    // Another settings tab with unsaved rule rows asks first; declined, the rows and the tab stay.
    void leavingTheTabWithUnsavedRowsAsks()
    {
        CommentRuleEditor *editor = showTab(QSize(1512, 1120));
        QVERIFY(editor);
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        // The confirmation center is shared, so a request left over from elsewhere would make the
        // hasRequest() check below pass without the tab switch having asked.
        ask.cancel();
        const QString row = editor->addRow();
        editor->chooseKind(row, u"TEXT"_s);
        editor->setRowField(row, u"value"_s, u"号"_s);
        QVERIFY(editor->hasPendingCommentChanges());
        const qsizetype rows = editor->commentRules().size();
        m_rig.screen()->selectSettingsTab(u"mapping"_s);
        QVERIFY(ask.hasRequest());
        ask.cancel();
        // Lets anything queued by the refusal run first; otherwise a tab switch that arrives late
        // would go unnoticed by the comparisons below.
        QCoreApplication::processEvents();
        QCOMPARE(m_rig.model()->activeTab(), SettingsTab::commentFormat);
        QCOMPARE(editor->commentRules().size(), rows);
        // Declining once must not settle the matter: the rows are still unsaved, so the second try
        // asks again. Confirming may switch the tab a little later, hence the retrying compare.
        m_rig.screen()->selectSettingsTab(u"mapping"_s);
        QVERIFY(ask.hasRequest());
        ask.confirm();
        QTRY_COMPARE(m_rig.model()->activeTab(), SettingsTab::mapping);
    }

    // Below 670 points a format row takes two lines: the number and caption with the move and
    // delete buttons pushed to the row's right edge, then the kind picker and its value fields
    // across the whole second line, every field wide enough to type in and the hint whole.
    void narrowRowsGiveTheirFieldsTheSecondLine_data()
    {
        QTest::addColumn<QString>("kind");
        // Each entry is the middle part of an object name: "min" becomes commentFormat.row.min.0.
        // The random kind has no input, only a hint text, which is judged by whether it is elided
        // and not by its width.
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("text") << u"text"_s << QStringList{u"value"_s};
        QTest::newRow("fixed") << u"fixed"_s << QStringList{u"value"_s};
        QTest::newRow("multiple") << u"multiple"_s << QStringList{u"value"_s};
        QTest::newRow("range") << u"range"_s << QStringList{u"min"_s, u"max"_s};
        QTest::newRow("symbol") << u"symbol"_s << QStringList{u"length"_s};
        QTest::newRow("random") << u"random"_s << QStringList{u"hint"_s};
    }
    void narrowRowsGiveTheirFieldsTheSecondLine()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        CommentRuleEditor *editor = showTab(QSize(1180, 760));
        QVERIFY(editor);
        // Guards the test's premise: if this window size gave the one-line layout, the checks on a
        // second line would be measuring the wrong arrangement.
        QVERIFY(!item(u"commentFormat.formatRow.0"_s)->property("wide").toBool());
        // A new template begins with an empty row, so the row under test is index 0 and
        // emptyCommentEditorRow() supplies the id for its picker's name.
        editor->startNewCommentTemplate();
        editor->chooseKind(rowId(editor->emptyCommentEditorRow()), kind);
        QCOMPARE(editor->rowItems().first().toMap().value(u"kind"_s).toString(), kind);
        // Faults are gathered over all four languages and reported together, so one run shows each
        // label that is too long and not just the first.
        QStringList faults;
        for (const QString &code : {u"zh-Hans"_s, u"en"_s, u"th"_s, u"km"_s}) {
            AppLocalization::shared().setCode(code);
            window()->grabWindow();
            QQuickItem *row = item(u"commentFormat.formatRow.0"_s);
            QQuickItem *remove = item(u"commentFormat.row.remove.0"_s);
            QQuickItem *picker = item(u"commentFormat.row.type."_s + rowId(editor->emptyCommentEditorRow()));
            QVERIFY(row && remove && picker);
            // The row's content area, 12 points in from each side; the negative values pull the
            // right and bottom edges inward. A row spanning x 100 to 700 gives a line from 112 to
            // 688, and the delete button must end at 688 within the tolerance.
            const QRectF line = LayoutFit::box(row).adjusted(12, 12, -12, -12);
            if (std::abs(LayoutFit::box(remove).right() - line.right()) > LayoutFit::tolerance)
                faults.append(code + u": the row's buttons end at %1, not at its edge %2"_s.arg(LayoutFit::box(remove).right()).arg(line.right()));
            if (LayoutFit::box(picker).top() <= LayoutFit::box(remove).bottom())
                faults.append(code + u": the kind picker is not on the second line"_s);
            // Adds up widths only, without the gaps between items, so the demand below is three
            // quarters of the line and not all of it. On a 600-point line a range row with a
            // 150-point picker and two 160-point fields uses 470, above the 450 required.
            double used = LayoutFit::box(picker).width();
            for (const QString &field : fields) {
                QQuickItem *shown = item(u"commentFormat.row.%1.0"_s.arg(field));
                QVERIFY2(shown && shown->isVisible(), qPrintable(field));
                used += LayoutFit::box(shown).width();
                if (field == u"hint"_s && shown->property("truncated").toBool())
                    faults.append(code + u": the hint is elided"_s);
                else if (field != u"hint"_s && shown->width() < LayoutFit::usableFieldWidth)
                    faults.append(code + u": %1 is %2 wide"_s.arg(field).arg(shown->width()));
            }
            // A value that may be any text, or a pair of bounds, takes what the picker leaves.
            if (kind != u"symbol"_s && kind != u"random"_s && used < line.width() * 0.75)
                faults.append(code + u": the picker and fields take %1 of %2"_s.arg(used).arg(line.width()));
            for (const QString &fault : LayoutFit::faults(row))
                faults.append(code + u": "_s + fault);
        }
        // Restored before the verdicts, because a failing QVERIFY2 returns at once and other tests
        // compare status texts in Chinese.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // The merchant's clicks and keys reach the editor, and the editor's answers reach the screen.
    void drivenByObjectNames()
    {
        CommentRuleEditor *editor = showTab(QSize(1512, 1120));
        QVERIFY(editor);
        QCOMPARE(editor->commentRuleMode(), u"FORMAT"_s);
        // The kind picker of the first row retypes it.
        const CommentRule first = editor->commentRules().first();
        QQuickItem *picker = item(u"commentFormat.row.type."_s + rowId(first));
        QVERIFY(picker);
        const int rangeIndex = 3; // "选一种内容", "任意数字", "指定数字", "数字范围"
        // Emits the picker's own signal as if an entry had been chosen, without opening its popup.
        // The index counts from 0, so 3 is the fourth entry.
        QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, rangeIndex)));
        QCOMPARE(editor->commentRules().first().numberType, u"range"_s);
        QTRY_VERIFY(item(u"commentFormat.row.min.0"_s) && item(u"commentFormat.row.min.0"_s)->isVisible());
        click(item(u"commentFormat.row.min.0"_s));
        QTRY_VERIFY(item(u"commentFormat.row.min.0"_s)->hasActiveFocus());
        // Selects the lower bound already in the field, so the typed 5 replaces it instead of
        // being added to it. Both bounds live in one string, "min~max": only the part before the
        // "~" changes and the upper 99 stays. A typed "~" let through would put a second separator
        // into that string.
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        type(u"5~"_s);
        QCOMPARE(editor->commentRules().first().elementValue, u"5~99"_s); // the "~" stays out
        // Keyword mode: type a word, add one, the cursor moves to the new one.
        click(item(u"commentFormat.mode.CONTAINS"_s));
        QCOMPARE(editor->commentRuleMode(), u"CONTAINS"_s);
        QTRY_VERIFY(item(u"commentFormat.keyword.0"_s));
        click(item(u"commentFormat.keyword.0"_s));
        QTRY_VERIFY(item(u"commentFormat.keyword.0"_s)->hasActiveFocus());
        type(u"red"_s);
        QCOMPARE(editor->commentRules().first().elementValue, u"red"_s);
        click(item(u"commentAddKeywordButton"_s));
        QCOMPARE(editor->commentRules().size(), 2);
        // The new keyword's field is created after the click, so the first tries may find nothing;
        // the pointer is tested before its focus.
        QTRY_VERIFY(item(u"commentFormat.keyword.1"_s) && item(u"commentFormat.keyword.1"_s)->hasActiveFocus());
        // With a word still empty, the button moves the cursor back to it instead of adding one.
        click(item(u"commentFormat.keyword.0"_s));
        QTRY_VERIFY(item(u"commentFormat.keyword.0"_s)->hasActiveFocus());
        click(item(u"commentAddKeywordButton"_s));
        QCOMPARE(editor->commentRules().size(), 2);
        QTRY_VERIFY(item(u"commentFormat.keyword.1"_s)->hasActiveFocus());
        // Back to the format rows: they come back as left.
        click(item(u"commentFormat.mode.FORMAT"_s));
        // Each mode keeps its own rows: the keywords typed meanwhile have not replaced the range
        // set earlier.
        QCOMPARE(editor->commentRules().first().elementValue, u"5~99"_s);
        QCOMPARE(item(u"commentSaveStatus"_s)->property("text").toString(), u"修改未保存"_s);
        QVERIFY(item(u"commentSaveButton"_s)->isEnabled());
        click(item(u"commentDiscardButton"_s));
        // Discarding goes back to the loaded template, whose first row was of kind random before
        // this test made it a range.
        QCOMPARE(editor->commentRules().first().numberType, u"random"_s);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    // Keys typed into a rule row or the name and the save pressed at once, the field never left:
    // the service gets what the field shows.
    void typedThenSavedReachesTheService_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        // A fragment looked for in the unpacked request body. The range rows give only the typed
        // side, "~88" with its closing quote or "7~" after the key, so the other bound may have
        // whatever value the kind change gave it.
        QTest::addColumn<QString>("sent");
        QTest::newRow("text row") << u"commentFormat.row.value.1"_s << u"码QZ"_s << u"\"elementValue\":\"码QZ\""_s;
        QTest::newRow("range upper bound") << u"commentFormat.row.max.0"_s << u"88"_s << u"~88\""_s;
        QTest::newRow("range lower bound") << u"commentFormat.row.min.0"_s << u"7"_s << u"\"elementValue\":\"7~"_s;
        QTest::newRow("template name") << u"commentNameField"_s << u"规则QZ"_s << u"\"danmuTemplateName\":\"规则QZ\""_s;
    }
    void typedThenSavedReachesTheService()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        CommentRuleEditor *editor = showTab(QSize(1512, 1120));
        QVERIFY(editor);
        // Only the two range cases have ".0" in their name. The first row loads as random and has
        // no bound fields, so it is made a range before they can be looked up.
        if (field.contains(u".0"_s)) {
            QQuickItem *picker = item(u"commentFormat.row.type."_s + rowId(editor->commentRules().first()));
            QVERIFY(picker);
            QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3))); // "数字范围"
        }
        QQuickItem *input = nullptr;
        // The field may appear some moments after the kind change; a width above zero shows that
        // it has also been laid out and can take a click.
        QTRY_VERIFY((input = item(field)) && input->isVisible() && input->width() > 0);
        // Forgets the traffic from loading, so the last request found below is the one this save
        // sent.
        m_rig.backend().clearRequests();
        QVERIFY(KeyTyping::replaceText(window(), input, typed));
        // Proves that the field still holds the focus, so the click on save is the first thing
        // that could take it away. An editor that stored text only on some earlier focus change
        // would be caught here.
        QVERIFY(input->hasActiveFocus());
        click(item(u"commentSaveButton"_s));
        const QByteArray path = "/app/danmuTemplate/updateCvDanmuTemplate";
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.backend().requestsTo(path).isEmpty(), 10000);
        const QString body = KeyTyping::unpackedBody(m_rig.backend().requestsTo(path).last());
        QVERIFY2(body.contains(sent), qPrintable(body));
        // The request being sent does not mean the answer has been handled; waiting here keeps the
        // save from finishing during the next test.
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.model()->isConfigurationMutationInFlight(), 10000);
    }

    // Tab walks a rule row in reading order (kind, its fields, then its buttons: the first row
    // cannot move up) and Shift+Tab walks back. `tabs` counts Tabs, negative for Shift+Tabs.
    void tabFollowsTheRow_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("reached");
        QTest::newRow("lower to upper bound") << u"commentFormat.row.min.0"_s << 1 << u"commentFormat.row.max.0"_s;
        QTest::newRow("upper back to lower bound") << u"commentFormat.row.max.0"_s << -1 << u"commentFormat.row.min.0"_s;
        QTest::newRow("upper bound to the row's buttons") << u"commentFormat.row.max.0"_s << 1 << u"commentFormat.row.down.0"_s;
        // Three steps from the upper bound: the down button, the delete button, then the next
        // row's picker.
        QTest::newRow("upper bound to the next row") << u"commentFormat.row.max.0"_s << 3 << u"commentFormat.row.type.1"_s;
        QTest::newRow("text back to its kind") << u"commentFormat.row.value.1"_s << -1 << u"commentFormat.row.type.1"_s;
    }
    void tabFollowsTheRow()
    {
        QFETCH(QString, from);
        QFETCH(int, tabs);
        QFETCH(QString, reached);
        CommentRuleEditor *editor = showTab(QSize(1512, 1120));
        QVERIFY(editor);
        QQuickItem *picker = item(u"commentFormat.row.type."_s + rowId(editor->commentRules().first()));
        QVERIFY(picker);
        QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3))); // "数字范围"
        QString expected = reached;
        // Pickers are named by rule id, which is unknown when the data table is built. The table's
        // "type.1" therefore stands for the second row and is turned into the real name here.
        if (reached == u"commentFormat.row.type.1")
            expected = u"commentFormat.row.type."_s + rowId(editor->commentRules().at(1));
        QQuickItem *start = nullptr;
        QTRY_VERIFY((start = item(from)) && start->isVisible() && start->width() > 0);
        KeyTyping::click(window(), start, QPointF(start->width() - 6, start->height() / 2));
        QTRY_VERIFY(start->hasActiveFocus());
        // Qt reports Shift+Tab as its own key, Key_Backtab with the Shift modifier, so walking
        // back needs both changed.
        for (int i = 0; i < std::abs(tabs); ++i)
            QTest::keyClick(window(), tabs > 0 ? Qt::Key_Tab : Qt::Key_Backtab, tabs > 0 ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(KeyTyping::focusName(window()), expected);
        // Of the names reached, only min and max begin this way. Typing there shows that the focus
        // is in the editable text and that it edits the right bound: 42 must end the value after
        // max and start it after min.
        if (expected.startsWith(u"commentFormat.row.m"_s)) {
            QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
            KeyTyping::type(window(), u"42"_s);
            const QString value = editor->commentRules().first().elementValue;
            QVERIFY2(expected.contains(u"max"_s) ? value.endsWith(u"~42"_s) : value.startsWith(u"42~"_s), qPrintable(value));
        }
    }

    // Pictures for a person to look at.
    void rendersItsStates()
    {
        CommentRuleEditor *editor = showTab(QSize(1512, 1120));
        QVERIFY(editor);
        // Cuts the template down to its first and last rows, so the appended symbol row is the
        // third and the picture stays short.
        editor->setCommentRules({editor->commentRules().first(), editor->commentRules().last()});
        editor->appendCommentEditorRow();
        editor->setCommentEditorKind(editor->commentRules().last().id, u"symbol"_s);
        shoot(u"format"_s);
        CommentRule badText = editor->commentRules().at(1);
        editor->setFieldText(badText, u"value"_s, u"号1"_s);
        editor->appendCommentEditorRow();
        editor->setCommentEditorKind(editor->commentRules().last().id, u"fixed"_s);
        // Moves the empty fixed row up by one: first, text, symbol, fixed becomes first, text,
        // fixed, symbol. The picture then has the faulty text, the row without a number and the
        // 51-character name together.
        editor->moveCommentEditorRule(editor->commentRules().last().id, -1);
        editor->setDanmuTemplateName(QString(51, u'名'));
        shoot(u"inline-errors"_s);
        // Drops the deliberate mistakes before the mode changes, so the keyword pictures start
        // from the loaded template.
        editor->cancelCommentChanges();
        editor->setCommentRuleMode(u"CONTAINS"_s);
        editor->setFieldText(editor->commentRules().first(), u"value"_s, u"退"_s);
        editor->appendCommentEditorRow();
        editor->setFieldText(editor->commentRules().last(), u"value"_s, u"XL"_s);
        editor->setPreviewBlockId(u"dt-2"_s);
        click(item(u"commentOverlayToggle"_s));
        QTRY_VERIFY(item(u"commentBlockedGroup"_s) && item(u"commentBlockedGroup"_s)->isVisible());
        shoot(u"contains-overlay"_s);
        editor->setCommentRuleMode(u"BLOCK"_s);
        editor->setFieldText(editor->commentRules().first(), u"value"_s, u"退款"_s);
        shoot(u"block"_s);
        // With this entry in the back end's state, saving the new template below succeeds but
        // leaves commentSaveNeedsReselect() true: the merchant has to pick the rule from the list
        // before editing further.
        m_rig.backend().state().insert(u"danmuRuleScript"_s, QJsonObject{{u"twinName"_s, u"退款"_s}});
        editor->startNewCommentTemplate();
        editor->setCommentRuleMode(u"BLOCK"_s);
        editor->setFieldText(editor->commentRules().first(), u"value"_s, u"退款"_s);
        waitForTask(editor->saveCommentTemplate());
        QVERIFY(editor->commentSaveNeedsReselect());
        QTRY_COMPARE(item(u"commentSaveStatus"_s)->property("text").toString(), u"已保存，请从左侧选择该规则后继续修改。"_s);
        shoot(u"reselect"_s);
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }

    void everyLanguageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("mode");
        // Two window sizes by two modes give four rows, named like "1512x1120 FORMAT". The smaller
        // size brings in the narrow row layout.
        for (const QSize size : {QSize(1512, 1120), QSize(1180, 760)})
            for (const char *mode : {"FORMAT", "CONTAINS"})
                QTest::newRow(qPrintable(u"%1x%2 %3"_s.arg(size.width()).arg(size.height()).arg(QLatin1String(mode))))
                    << size << QString::fromLatin1(mode);
    }
    void everyLanguageFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, mode);
        CommentRuleEditor *editor = showTab(size);
        QVERIFY(editor);
        editor->setCommentRuleMode(mode);
        // One filled keyword and one empty one, so both looks of the field are measured in each
        // language.
        if (mode == u"CONTAINS"_s) {
            editor->setFieldText(editor->commentRules().first(), u"value"_s, u"红"_s);
            editor->appendCommentEditorRow();
        }
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        // The rows' kind pickers keep showing each row's kind while their labels are translated.
        QList<QQuickItem *> pickers;
        // A lambda cannot call itself by name, hence the std::function captured by reference. It
        // walks the visual tree depth first and keeps only visible pickers.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *at) {
            if (at->objectName().startsWith(u"commentFormat.row.type."_s) && at->isVisible())
                pickers.append(at);
            for (QQuickItem *child : at->childItems())
                collect(child);
        };
        collect(m_page);
        // Format mode must have found some pickers, or the check on lost kinds would pass with
        // nothing to look at. In keyword mode an empty list is acceptable.
        if (mode == u"FORMAT"_s)
            QVERIFY(!pickers.isEmpty());
        // The index of each picker before any language change, in the same order as pickers, so
        // that position i in both lists means the same row.
        QList<int> shown;
        for (const QQuickItem *picker : std::as_const(pickers))
            shown.append(picker->property("currentIndex").toInt());
        for (const QString &code : LocalizationCatalog::languages()) {
            AppLocalization::shared().setCode(code);
            const QImage picture = window()->grabWindow();
            // Grabbing lays the page out in the new language before it is measured below. A
            // picture is named like commentrule-FORMAT-1512x1120-en.png.
            QVERIFY(picture.save(folder + u"/commentrule-%1-%2x%3-%4.png"_s.arg(mode).arg(size.width()).arg(size.height()).arg(code)));
            for (const QString &fault : LayoutFit::faults(m_page))
                faults.append(code + u": "_s + fault);
            // A kind counts as lost if the index differs from the recorded one or the picker shows
            // its prompt in place of a kind. The same picker objects are used for all languages,
            // so this relies on a language change relabelling the rows and not rebuilding them.
            for (qsizetype i = 0; i < pickers.size(); ++i)
                if (pickers[i]->property("currentIndex").toInt() != shown[i] || pickers[i]->property("displayText").toString() == u"选一种内容"_s)
                    faults.append(code + u": "_s + pickers[i]->objectName() + u" lost its kind"_s);
        }
        // Put back before the checks below can end the test, so the next one starts in Chinese.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(SettingsViewRig::warnings().isEmpty(), qPrintable(SettingsViewRig::warnings().join(u'\n')));
    }
};

// The class is defined in a .cpp file, so its moc output is included at the very end, outside the
// namespace, because moc writes fully qualified names.
NIMBREL_PAGE_TEST_MAIN(TestCommentRulePage)

} // namespace tst_commentrulepage

#include "tst_commentrulepage.moc"
