/*
 * Checks the comment rule editor, the preview examples it offers and their agreement with the
 * matcher used in the live room. Most slots are data driven: a _data slot lists the cases and the
 * slot of the same name runs once for each. Tests that need the service call loaded(), which signs
 * in against a fake HTTP backend and leaves the first template open; the others build a bare view
 * model or call the preview functions directly. Before each run init() puts the backend's state
 * back, and cleanup() drops the view model before the app state it points to. Requests and toasts
 * recorded along the way are what the save, load and delete tests compare.
 */
#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "core/AppText.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "live/LiveCommentRules.h"
#include "models/LiveModels.h"
#include "models/CommentEditor.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "models/CommentExamples.h"
#include "ui/pages/settings/CommentRuleEditor.h"
#include "ui/pages/settings/SettingsRules.h"
#include "ui/pages/settings/SettingsViewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;
namespace tst_commentrule {

using Rules = QList<CommentRule>;

} // namespace tst_commentrule
// The macro specialises a template that lives outside this namespace, so the namespace is closed
// before it and opened again after it. fieldBinding_data needs the type registered because it uses
// a CommentRule as a column.
Q_DECLARE_METATYPE(CommentRule)

namespace tst_commentrule {

namespace {
// An upper limit for the polling checks. They go on as soon as their condition holds, so a
// generous limit costs time only when a test is failing.
constexpr int waitMs = 30'000;

// The id is left as CommentRule creates it. Tests that move, edit or remove a row keep the
// returned value and address the row by that id.
CommentRule rule(const QString &element, const QString &value = {}, const QString &numberType = {}, qint64 maxLength = 0)
{
    CommentRule r;
    r.templateElement = element;
    r.elementValue = value;
    r.numberType = numberType;
    r.maxLength = maxLength;
    return r;
}
// The value is a display text, not a number to match. saveBody expects it back unchanged in the
// saved JSON, so it has to stay exactly as written here.
CommentRule randomNumber() { return rule(u"NUMBER"_s, u"9(任意数字)"_s, u"random"_s); }
CommentRule text(const QString &value) { return rule(u"TEXT"_s, value); }
CommentRule contains(const QString &value) { return rule(u"CONTAINS"_s, value); }

// One row per word, in the order given. Blank and repeated words are passed through untouched,
// because some cases need exactly those: a "  " keyword in highlight_data, the same block word
// twice in examples_data.
Rules keywords(const QString &mode, const QStringList &words)
{
    Rules list;
    for (const QString &word : words)
        list.append(rule(mode, word));
    return list;
}

// Takes one column out of the rows so that a single comparison covers the number of rows, their
// order and their text. examples() must call this and statuses() with the namespace in front,
// since its fetched variables carry the same names.
QStringList contents(const QList<CommentExamples::PreviewRow> &rows)
{
    QStringList list;
    for (const auto &row : rows)
        list.append(row.content);
    return list;
}

QStringList statuses(const QList<CommentExamples::PreviewRow> &rows)
{
    QStringList list;
    for (const auto &row : rows)
        list.append(row.status);
    return list;
}

// Builds what the preview functions take. For the keyword modes the rows whose value is more than
// white space are also copied into keywords, with their value untrimmed; in FORMAT mode that list
// stays empty. A lone "  " keyword is therefore present in rules but absent from keywords.
CommentExamples::Input input(const QString &mode, const Rules &rules, const Rules &overlay = {})
{
    CommentExamples::Input in{rules, mode, {}, overlay};
    if (mode != u"FORMAT"_s) {
        for (const CommentRule &r : rules) {
            if (!r.elementValue.trimmed().isEmpty())
                in.keywords.append(r);
        }
    }
    return in;
}

QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }
} // namespace

// Members are destroyed in reverse order of declaration: the view model goes first, then the app
// state it points to, then the backend and the temporary directory. Keep that order when adding
// members. The class is declared in a .cpp file, so its moc output has to be included after it, at
// the end.
class TestCommentRule : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    // The untouched copy of the starting data. Tests change the backend's own state, and init()
    // writes these values back over it.
    QJsonObject m_fixture;
    std::unique_ptr<AppState> m_app;
    // Holds a raw pointer to the app state, given in loaded(), so it must be gone before m_app is.
    std::unique_ptr<SettingsViewModel> m_model;
    QStringList m_toasts; // "kind:text"

    // Usable only after loaded() has created the view model. Tests that do without the backend
    // create a local SettingsViewModel and take its editor instead.
    CommentRuleEditor &editor() { return *m_model->commentEditor(); }
    // Filters on the kind at the start of each entry, so a success toast is left out even if its
    // text contains the word.
    QStringList errors() const { return m_toasts.filter(QRegularExpression(u"^error:"_s)); }

    // A signed-in workspace whose load opened the first rule template ("dt-1": a number and "号").
    void loaded()
    {
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr, [](const QString &) {});
        // The login is waited for before the view model exists, so the load further down already
        // runs for a signed-in user.
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        m_model = std::make_unique<SettingsViewModel>();
        SettingsViewModel::Hooks hooks;
        // The hook receives the text first and the kind second; the entry is stored the other way
        // round, for example "success:弹幕格式已删除", which lets errors() select by prefix.
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        // The printer hooks finish at once with empty results, so these tests depend on no device.
        // They are set before the load starts.
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        hooks.printers.connect = [](QString) -> QCoro::Task<PrinterDevice> { co_return PrinterDevice{}; };
        hooks.printers.disconnect = []() -> QCoro::Task<> { co_return; };
        hooks.printers.connectedDevice = []() -> QCoro::Task<std::optional<PrinterDevice>> { co_return std::nullopt; };
        m_model->setHooks(hooks);
        m_model->setAppState(m_app.get());
        m_model->onRoomConfigurationInvalidated = [](RoomConfigurationInvalidation) -> QCoro::Task<void> { co_return; };
        waitForTask(m_model->load(false));
        QVERIFY(m_model->hasLoaded());
        // Nothing here selects a template; the load did. Tests rely on "dt-1" being open with its
        // two rows and on no detail request still running.
        QCOMPARE(editor().selectedCommentTemplateId(), u"dt-1"_s);
        QVERIFY(!editor().isLoadingCommentDetail());
        // Drops what the login and the load left behind. Later checks compare the complete toast
        // list and exact request counts, so both have to start from empty.
        m_toasts.clear();
        m_backend.clearRequests();
    }

    // The add requests come first and the updates after them, whatever order they arrived in.
    // Since both kinds are counted, a size of 1 also proves that the other call was not made.
    QList<HttpRecordedRequest> saves() const
    {
        return m_backend.requestsTo("/app/danmuTemplate/addCvDanmuTemplate")
               + m_backend.requestsTo("/app/danmuTemplate/updateCvDanmuTemplate");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The redirections come before any app state is created, so settings and support files go
        // to the temporary directory and not to those of the user running the tests.
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        m_fixture = FakeBackend::defaultFixture();
        QVERIFY(m_backend.start(m_fixture));
        // The address is known once the backend has started, so the variable is set after start()
        // and before the first loaded() creates a client.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
    }

    void init()
    {
        // Writes each starting value back over the current one. This undoes changes to existing
        // keys, such as the template added in overlayChoices or the one deleted in deleteTemplate.
        for (auto it = m_fixture.begin(); it != m_fixture.end(); ++it)
            m_backend.state().insert(it.key(), it.value());
        // The loop above overwrites keys but removes none, so a key that a test added has to be
        // taken out by name. Left in place, it would change how saves and lists are answered in
        // the next test.
        m_backend.state().remove(u"danmuRuleScript"_s);
        m_backend.clearRequests();
        m_backend.clearCallScripts();
        m_toasts.clear();
        // The confirmation center is shared by the whole process, so a question left open by one
        // test would still be there in the next.
        AppConfirmationCenter::shared().cancel();
    }

    void cleanup()
    {
        // A waiting question is closed while the editor that asked it still exists. Then the view
        // model is released before the app state, because it holds a plain pointer to it.
        AppConfirmationCenter::shared().cancel();
        m_model.reset();
        m_app.reset();
    }

    // ---- editor state ----

    void saveStatus_data()
    {
        // The first column selects a branch in saveStatus(), the second is the status line
        // expected at the end of that branch.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::newRow("loaded, unchanged") << u"none"_s << u"已保存"_s;
        QTest::newRow("name of 51 scalars") << u"long name"_s << u"名称最多 50 个字符"_s;
        // 49 characters plus one emoji make 50 Unicode scalars but 51 UTF-16 units. The name is
        // still accepted, which shows that the limit does not count QChars.
        QTest::newRow("name of 50 scalars") << u"name 50"_s << u"修改未保存"_s;
        // The row has a value, only a forbidden one, so the status names the segment and the
        // reason. An empty text, as in the next case, gives the general request to complete the
        // rule.
        QTest::newRow("complete row in error") << u"digit text"_s << u"第 2 段：固定文字不能包含数字"_s;
        QTest::newRow("unfinished format row") << u"unfinished"_s << u"填写完整后可保存"_s;
        QTest::newRow("no rows") << u"new"_s << u"填写完整后可保存"_s;
        QTest::newRow("empty keyword") << u"contains"_s << u"填好关键词后可保存"_s;
        QTest::newRow("new with rows") << u"new rows"_s << u"尚未保存"_s;
        QTest::newRow("other mode keeps a draft") << u"draft"_s << u"当前类型已保存，其他类型还有草稿"_s;
        QTest::newRow("loading") << u"loading"_s << u"正在加载规则…"_s;
        QTest::newRow("saved, reselect") << u"twin"_s << u"已保存，请从左侧选择该规则后继续修改。"_s;
    }
    // Each branch brings the editor into one state, and the comparison at the end is shared. The
    // "none" setup has no branch, so it checks the editor just as loaded() left it. Branches with
    // more to prove check it on the way.
    void saveStatus()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        loaded();
        CommentRuleEditor &e = editor();
        if (setup == u"long name"_s) {
            // 51 characters between two spaces: over the limit whether or not the spaces count.
            // The validation message is compared as well, because for this fault it is the same
            // text as the status.
            e.setDanmuTemplateName(u" "_s + QString(51, u'名') + u" "_s);
            QCOMPARE(e.commentValidationMessage().value_or(QString()), status);
        } else if (setup == u"name 50"_s) {
            // Astral characters count once.
            e.setDanmuTemplateName(QString(49, u'名') + u"😀"_s);
        } else if (setup == u"digit text"_s) {
            e.setCommentRules({randomNumber(), text(u"号1"_s)});
        } else if (setup == u"unfinished"_s) {
            e.setCommentRules({randomNumber(), text(u""_s)});
        } else if (setup == u"new"_s) {
            e.startNewCommentTemplate();
        } else if (setup == u"contains"_s) {
            // Entering a keyword mode that has no draft yet supplies one empty word, so switching
            // is enough to reach the "empty keyword" status.
            e.setCommentRuleMode(u"CONTAINS"_s);
        } else if (setup == u"new rows"_s) {
            e.startNewCommentTemplate();
            e.setCommentRules({randomNumber()});
        } else if (setup == u"draft"_s) {
            e.setCommentRuleMode(u"CONTAINS"_s);
            e.setFieldText(e.commentRules().first(), u"value"_s, u"红"_s);
            // Back in the unchanged mode, the two questions give different answers: unsaved
            // changes concern the mode on screen, pending changes also count drafts in other
            // modes. Saving is off because the visible mode has nothing to save.
            e.setCommentRuleMode(u"FORMAT"_s);
            QVERIFY(!e.hasUnsavedCommentChanges());
            QVERIFY(e.hasPendingCommentChanges());
            QVERIFY(!e.canSaveComment());
        } else if (setup == u"loading"_s) {
            m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplateById/", {{}, std::nullopt, 400});
            bool done = false;
            // The selection is started without being waited for. A QCoro task runs at once up to
            // its first suspension, so the editor is already loading when the status is read
            // below.
            auto running = coroutineLambda([&]() -> QCoro::Task<> {
                co_await e.selectCommentTemplate(u"dt-2"_s);
                done = true;
            })();
            QCOMPARE(e.commentSaveStatus(), status);
            QVERIFY(!e.canSaveComment());
            QTRY_VERIFY_WITH_TIMEOUT(done, waitMs);
            // The loaded template holds block words, so the mode switches with it.
            QCOMPARE(e.commentRuleMode(), u"BLOCK"_s);
            // The load has finished by now and the status has moved on, so the shared comparison
            // at the end would look for a text that is gone.
            return;
        } else if (setup == u"twin"_s) {
            e.startNewCommentTemplate();
            e.setCommentRules({randomNumber(), text(u"件"_s)});
            e.setDanmuTemplateName(u"双"_s);
            // With this entry naming "双", the save ends without a selected id. The same kind of
            // save in saveBody, where the entry is absent, selects the new template by itself.
            m_backend.state().insert(u"danmuRuleScript"_s, QJsonObject{{u"twinName"_s, u"双"_s}});
            waitForTask(e.saveCommentTemplate());
            QVERIFY(e.commentSaveNeedsReselect());
            QVERIFY(e.selectedCommentTemplateId().isEmpty());
            QVERIFY(!e.canSaveComment());
            // A changed name would normally be something to save. Here it must not enable saving,
            // because the editor does not know which stored entry it belongs to.
            e.setDanmuTemplateName(u"双2"_s);
            QVERIFY(!e.canSaveComment());
        }
        QCOMPARE(e.commentSaveStatus(), status);
    }

    // Each mode keeps its own rows while the name is common to them. The test edits CONTAINS,
    // passes through BLOCK and FORMAT, and finds "红" again on coming back, with the new name still
    // in place.
    void modeHasItsOwnDraft()
    {
        loaded();
        CommentRuleEditor &e = editor();
        // Kept to compare against twice: after switching back to FORMAT, and after the changes are
        // discarded.
        const Rules format = e.commentRules();
        e.setDanmuTemplateName(u"名"_s);
        e.setCommentRuleMode(u"CONTAINS"_s);
        QCOMPARE(e.commentRules().size(), 1);
        QCOMPARE(e.commentRules().first().templateElement, u"CONTAINS"_s);
        e.setFieldText(e.commentRules().first(), u"value"_s, u"红"_s);
        e.setCommentRuleMode(u"BLOCK"_s);
        QCOMPARE(e.commentRules().size(), 1); // never visited: one empty word
        QVERIFY(e.commentRules().first().elementValue.isEmpty());
        e.setCommentRuleMode(u"FORMAT"_s);
        QCOMPARE(e.commentRules(), format);
        e.setCommentRuleMode(u"CONTAINS"_s);
        QCOMPARE(e.commentRules().first().elementValue, u"红"_s);
        QCOMPARE(e.danmuTemplateName(), u"名"_s);
        // Removing the only word keeps the mode.
        e.setCommentRuleMode(u"BLOCK"_s);
        // The mode must not be worked out again from the rows that remain, since with none left
        // there is no first row to follow.
        e.removeCommentEditorRule(e.commentRules().first().id);
        QCOMPARE(e.commentRuleMode(), u"BLOCK"_s);
        // Discarding drops every draft and brings back the baseline.
        e.cancelCommentChanges();
        QCOMPARE(e.commentRules(), format);
        QVERIFY(!e.hasPendingCommentChanges());
        QCOMPARE(e.commentSaveStatus(), u"已保存"_s);
    }

    // The second row is a CONTAINS row in each case. Results of FORMAT therefore prove that the
    // first row alone decides the mode, and the mixed spellings prove that case does not matter.
    void modeFollowsFirstRow_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("mode");
        QTest::newRow("lower-case contains") << u"contains"_s << u"CONTAINS"_s;
        QTest::newRow("block") << u"Block"_s << u"BLOCK"_s;
        QTest::newRow("symbol in any case") << u"symbol"_s << u"FORMAT"_s;
        QTest::newRow("no kind") << u""_s << u"FORMAT"_s;
    }
    void modeFollowsFirstRow()
    {
        QFETCH(QString, first);
        QFETCH(QString, mode);
        SettingsViewModel model;
        // Setting rows from outside picks the mode from them, unlike setCommentRuleMode, which
        // picks the rows from the mode.
        model.commentEditor()->setCommentRules({rule(first, u"x"_s), contains(u"y"_s)});
        QCOMPARE(model.commentEditor()->commentRuleMode(), mode);
    }

    // Two ways to turn the placeholder into a real row. Both must keep its id, so that whatever
    // refers to the row by id still finds it.
    void placeholderBecomesARow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("kind chosen") << u"kind"_s;
        QTest::newRow("first character typed") << u"type"_s;
    }
    void placeholderBecomesARow()
    {
        QFETCH(QString, how);
        SettingsViewModel model;
        CommentRuleEditor &e = *model.commentEditor();
        e.startNewCommentTemplate();
        // The placeholder is offered among the editable rows but is not yet one of the rules.
        // Validation therefore still asks for the first segment, and no further row can be added.
        const CommentRule placeholder = e.emptyCommentEditorRow();
        QCOMPARE(e.commentEditableRules(), Rules{placeholder});
        QVERIFY(e.commentRules().isEmpty());
        QVERIFY(!e.canAppendCommentRow());
        QCOMPARE(e.commentValidationMessage().value_or(QString()), u"请选择第一段的内容"_s);
        if (how == u"kind"_s)
            e.setCommentEditorKind(placeholder.id, u"range"_s);
        else
            e.setFieldText(placeholder, u"value"_s, u"3"_s);
        QCOMPARE(e.commentRules().size(), 1);
        QCOMPARE(e.commentRules().first().id, placeholder.id);
        // Choosing a kind also fills in a starting value, "1~99" for a range. Typing stores just
        // what was typed.
        QCOMPARE(e.commentRules().first().elementValue, how == u"kind"_s ? u"1~99"_s : u"3"_s);
        QCOMPARE(e.emptyCommentEditorRow().id, placeholder.id); // created once, never replaced
        // The range with its starting bounds is complete, so a next row may follow. A lone "3"
        // typed without choosing a kind does not open the way for another row.
        QCOMPARE(e.canAppendCommentRow(), how == u"kind"_s);
    }

    // Covers the two limits on adding keywords: no second word while one is still empty, and no
    // more than 20 words in total.
    void keywordLimitAndFocus()
    {
        SettingsViewModel model;
        CommentRuleEditor &e = *model.commentEditor();
        e.setCommentRuleMode(u"CONTAINS"_s);
        const QUuid empty = e.commentRules().first().id;
        // The add button moves the focus to the word still waiting instead of adding another.
        QCOMPARE(e.addRow(), empty.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(e.commentRules().size(), 1);
        QCOMPARE(e.focusedKeywordId(), empty.toString(QUuid::WithoutBraces).toUpper());
        // The button stays enabled although a word is still empty, because pressing it has a use:
        // it moves the focus there.
        QVERIFY(e.addRowEnabled());
        // Each pass fills the last word and, except in the final one, adds the next. One row at
        // the start plus 19 added rows make 20, all of them filled, so the refusal below can come
        // only from the limit.
        for (int i = 0; i < 20; ++i) {
            const CommentRule last = e.commentRules().last();
            e.setFieldText(last, u"value"_s, u"词"_s + QString::number(i));
            if (i < 19) {
                const auto added = e.appendCommentEditorRow();
                QVERIFY(added);
                QCOMPARE(*added, e.commentRules().last().id);
            }
        }
        QCOMPARE(e.commentRules().size(), 20);
        QVERIFY(!e.canAppendCommentRow());
        QVERIFY(!e.addRowEnabled());
        // At the limit no id is returned, and the caller must not expect a new row to focus.
        QCOMPARE(e.appendCommentEditorRow(), std::nullopt);
        QCOMPARE(e.commentEditorHint(), u"所有词都出现才匹配，顺序不限，不区分大小写。"_s);
    }

    // Rows are addressed by id throughout, so each step works on the same row wherever earlier
    // steps have put it.
    void rowOperations()
    {
        SettingsViewModel model;
        CommentRuleEditor &e = *model.commentEditor();
        const Rules rows{randomNumber(), text(u"号"_s), rule(u"SYMBOL"_s, u"**"_s, {}, 2)};
        e.setCommentRules(rows);
        // The first row cannot go up and the last cannot go down. Both calls must leave the list
        // alone, with no wrap-around.
        e.moveCommentEditorRule(rows[0].id, -1);
        e.moveCommentEditorRule(rows[2].id, 1);
        QCOMPARE(e.commentRules(), rows);
        e.moveCommentEditorRule(rows[0].id, 1);
        QCOMPARE(e.commentRules(), (Rules{rows[1], rows[0], rows[2]}));
        // Changing the kind keeps the id but clears what belonged to the old one: the symbol's
        // count of 2 becomes 0.
        e.setCommentEditorKind(rows[2].id, u"multiple"_s);
        QCOMPARE(e.commentRules()[2].id, rows[2].id);
        QCOMPARE(e.commentRules()[2].templateElement, u"NUMBER"_s);
        QCOMPARE(e.commentRules()[2].maxLength, 0);
        // Two numbers side by side are flagged at once, before the value is typed.
        e.moveCommentEditorRule(rows[2].id, -1);
        // The order is now text, number to pick, random number. The message sits on index 2, the
        // second number of the pair, even though the number to pick before it has no value yet.
        const QVariantList items = e.rowItems();
        QCOMPARE(items[2].toMap().value(u"error"_s).toString(), u"两段数字之间需要加文字"_s);
        // The rows are removed in an order unrelated to their positions, down to none. The one
        // editable row that remains is the placeholder and does not count as a rule.
        e.removeCommentEditorRule(rows[1].id);
        e.removeCommentEditorRule(rows[2].id);
        e.removeCommentEditorRule(rows[0].id);
        QVERIFY(e.commentRules().isEmpty()); // format mode shows the placeholder again
        QCOMPARE(e.commentEditableRules().size(), 1);
    }

    // ---- the field binding ----

    void fieldBinding_data()
    {
        QTest::addColumn<CommentRule>("start");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("maxLength");
        // Both bounds of a range live in one value, joined by "~". The cases below check that
        // writing one field rebuilds that text without losing the other half.
        const CommentRule range = rule(u"NUMBER"_s, u""_s, u"range"_s);
        const CommentRule filled = rule(u"NUMBER"_s, u"3~9"_s, u"range"_s);
        const CommentRule symbol = rule(u"SYMBOL"_s, u"*****"_s, {}, 5);
        QTest::newRow("minimum of an empty range") << range << u"min"_s << u"3"_s << u"3~"_s << qint64(0);
        QTest::newRow("then the maximum") << rule(u"NUMBER"_s, u"3~"_s, u"range"_s) << u"max"_s << u"9"_s << u"3~9"_s << qint64(0);
        // "3~" typed into the minimum of "3~9" must not give "3~~9". The separator is dropped from
        // the typed text, which leaves the value as it was.
        QTest::newRow("a ~ typed into the minimum is kept out") << filled << u"min"_s << u"3~"_s << u"3~9"_s << qint64(0);
        QTest::newRow("a ~ typed into the maximum is kept out") << filled << u"max"_s << u"~12"_s << u"3~12"_s << qint64(0);
        // Spaces are kept while typing; trimming is left to the normalisation on saving. Removing
        // them at each keystroke would change the text under the user's cursor.
        QTest::newRow("spaces stay as typed") << filled << u"max"_s << u" 10 "_s << u"3~ 10 "_s << qint64(0);
        // Typing a count writes two places: the raw text into the value and the parsed number into
        // maxLength. The value holds "7" for now; saveBody shows such a count turned into stars.
        QTest::newRow("count") << symbol << u"length"_s << u"7"_s << u"7"_s << qint64(7);
        QTest::newRow("signed count") << symbol << u"length"_s << u"+4"_s << u"+4"_s << qint64(4);
        // The text stays visible as typed while the count falls to 0, so the old count of 5 cannot
        // survive behind an unreadable entry.
        QTest::newRow("count not a number") << symbol << u"length"_s << u"a"_s << u"a"_s << qint64(0);
        QTest::newRow("value") << text(u""_s) << u"value"_s << u" 号 "_s << u" 号 "_s << qint64(0);
    }
    // Writes one field through the binding and reads the stored row back. The row handed in is the
    // copy made before the edits, as a field on screen might still hold it.
    void fieldBinding()
    {
        QFETCH(CommentRule, start);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        QFETCH(qint64, maxLength);
        SettingsViewModel model;
        CommentRuleEditor &e = *model.commentEditor();
        e.setCommentRules({start});
        // The stored value is a run of stars, but the length field must show their number.
        if (start.templateElement == u"SYMBOL"_s)
            QCOMPARE(e.fieldText(start, u"length"_s), u"5"_s);
        e.setFieldText(start, field, typed);
        QCOMPARE(e.commentRules().first().elementValue, value);
        QCOMPARE(e.commentRules().first().maxLength, maxLength);
        // A range's other bound survives the next keystroke.
        if (field == u"min"_s || field == u"max"_s) {
            const QString other = field == u"min"_s ? u"max"_s : u"min"_s;
            const QString kept = e.fieldText(start, other);
            // A further keystroke goes in through the same old copy. For "3~9" with "~12" typed
            // into the maximum, the next text is "~125", and the minimum must still read "3".
            e.setFieldText(start, field, typed + u"5"_s);
            QCOMPARE(e.fieldText(start, other), kept);
        }
        // A row no longer listed takes no writes.
        CommentRule gone = start;
        // Same contents under a new id. Because nothing changes, this shows that writes find their
        // row by id and not by position or value.
        gone.id = QUuid::createUuid();
        const Rules before = e.commentRules();
        e.setFieldText(gone, field, u"1"_s);
        QCOMPARE(e.commentRules(), before);
    }

    // ---- loading, saving, deleting ----

    void saveBody_data()
    {
        // The columns are the rows as typed, the name as typed, the exact JSON text expected in
        // the request, and the name expected after saving.
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("savedName");
        // Normalising accepts a dash between the bounds and writes them as decimals: "3-9" becomes
        // "3.0~9.0". Spaces around the fixed text and around the name are removed.
        QTest::newRow("range written with a dash")
            << Rules{rule(u"NUMBER"_s, u"3-9"_s, u"range"_s), text(u" 号 "_s)} << u" 尺码 "_s
            << u"[{\"templateElement\":\"NUMBER\",\"elementValue\":\"3.0~9.0\",\"maxLength\":0,\"numberType\":\"range\"},{\"templateElement\":\"TEXT\",\"elementValue\":\"号\",\"maxLength\":0,\"numberType\":\"\"}]"_s
            << u"尺码"_s;
        // Numbers separated by an ordinary or a full-width comma, with stray spaces, are stored
        // with slashes: " 1, 3，5 " becomes "1/3/5". With an empty name, the name is composed from
        // a description of each segment.
        QTest::newRow("numbers to pick, automatic name")
            << Rules{rule(u"NUMBER"_s, u" 1, 3，5 "_s, u"multiple"_s), text(u"件"_s)} << u""_s
            << u"[{\"templateElement\":\"NUMBER\",\"elementValue\":\"1/3/5\",\"maxLength\":0,\"numberType\":\"multiple\"},{\"templateElement\":\"TEXT\",\"elementValue\":\"件\",\"maxLength\":0,\"numberType\":\"\"}]"_s
            << u"指定数字 + 固定文字「件」"_s;
        // The row arrives as the field binding leaves it, with a "5" as its value. Saving writes
        // five stars and a maxLength of 5, even though the row came with 0.
        QTest::newRow("symbol count becomes stars")
            << Rules{randomNumber(), rule(u"SYMBOL"_s, u"5"_s, {}, 0)} << u""_s
            << u"[{\"templateElement\":\"NUMBER\",\"elementValue\":\"9(任意数字)\",\"maxLength\":0,\"numberType\":\"random\"},{\"templateElement\":\"SYMBOL\",\"elementValue\":\"*****\",\"maxLength\":5,\"numberType\":\"\"}]"_s
            << u"数字 + 5 位文字"_s;
        // A name of spaces counts as empty, so the trimmed words are joined into one. The
        // quotation mark is escaped inside the JSON text but appears plainly in the name.
        QTest::newRow("two keywords name themselves")
            << keywords(u"CONTAINS"_s, {u" 红色 "_s, u"L\"码"_s}) << u"  "_s
            << u"[{\"templateElement\":\"CONTAINS\",\"elementValue\":\"红色\",\"maxLength\":0,\"numberType\":\"\"},{\"templateElement\":\"CONTAINS\",\"elementValue\":\"L\\\"码\",\"maxLength\":0,\"numberType\":\"\"}]"_s
            << u"红色 + L\"码"_s;
        // The zero width space is invisible to the merchant but would keep the word from matching
        // "退款", so it is removed from the saved word and from the name.
        QTest::newRow("a word is saved as it is seen")
            << keywords(u"BLOCK"_s, {u"退\u200B款"_s}) << u""_s
            << u"[{\"templateElement\":\"BLOCK\",\"elementValue\":\"退款\",\"maxLength\":0,\"numberType\":\"\"}]"_s
            << u"退款"_s;
        const QString word = QString(10, u'字') + u"😀"_s; // 11 scalars, 12 UTF-16 units
        // The full name is 11 + 4 × 12 scalars for the words plus 4 × 3 for the separators, 71
        // together. Cutting at 50 ends after six characters of the fourth word. The list is UTF-32
        // so that the cut counts scalars and cannot split an emoji.
        const QList<uint> scalars =
            QStringList{word, word + u"a"_s, word + u"b"_s, word + u"c"_s, word + u"d"_s}.join(u" + "_s).toUcs4();
        // The expected JSON is left empty, which makes saveBody skip that comparison; this case is
        // about the name alone.
        QTest::newRow("automatic name cut at 50 scalars")
            << keywords(u"BLOCK"_s, {word, word + u"a"_s, word + u"b"_s, word + u"c"_s, word + u"d"_s}) << u""_s
            << QString()
            << QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), 50);
    }
    // Saves a new template and follows it through: the single request, its body, the normalised
    // editor contents, the toast and the renewed selection.
    void saveBody()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, name);
        QFETCH(QString, element);
        QFETCH(QString, savedName);
        loaded();
        CommentRuleEditor &e = editor();
        e.startNewCommentTemplate();
        e.setCommentRules(rules);
        e.setDanmuTemplateName(name);
        QVERIFY(e.canSaveComment());
        waitForTask(e.saveCommentTemplate());
        QCOMPARE(saves().size(), 1);
        QCOMPARE(FakeBackend::servicePath(saves().first()), QByteArray("/app/danmuTemplate/addCvDanmuTemplate"));
        const QJsonObject body = bodyOf(saves().first());
        // The fallback "absent" tells a missing key from an empty one. A new template must send
        // the id, and send it empty.
        QCOMPARE(body.value(u"id"_s).toString(u"absent"_s), QString());
        if (!element.isEmpty())
            QCOMPARE(body.value(u"danmuTemplateElement"_s).toString(), element);
        QCOMPARE(body.value(u"danmuTemplateName"_s).toString(), savedName);
        // The editor shows what was saved: normalised rows under the saved name, nothing unsaved.
        QCOMPARE(CommentEditor::normalized(e.commentRules().first()), e.commentRules().first());
        QCOMPARE(e.danmuTemplateName(), savedName);
        QCOMPARE(m_toasts, QStringList{u"success:弹幕格式已保存"_s});
        // The one new entry of that name is selected again.
        QVERIFY(!e.commentSaveNeedsReselect());
        QVERIFY(!e.selectedCommentTemplateId().isEmpty());
        QCOMPARE(e.commentSaveStatus(), u"已保存"_s);
        // The lock that keeps configuration changes apart must be free again after a successful
        // save, or the next change would be refused.
        QVERIFY(!m_model->isConfigurationMutationInFlight());
    }

    void updateKeepsTheTemplate()
    {
        loaded();
        CommentRuleEditor &e = editor();
        // Changing the fixed text of the loaded template keeps its id, so the save goes to the
        // update call with "dt-1" and not to the add call.
        e.setFieldText(e.commentRules().last(), u"value"_s, u"件"_s);
        QCOMPARE(e.commentSaveStatus(), u"修改未保存"_s);
        waitForTask(e.saveCommentTemplate());
        QCOMPARE(saves().size(), 1);
        QCOMPARE(FakeBackend::servicePath(saves().first()), QByteArray("/app/danmuTemplate/updateCvDanmuTemplate"));
        QCOMPARE(bodyOf(saves().first()).value(u"id"_s).toString(), u"dt-1"_s);
        QCOMPARE(e.selectedCommentTemplateId(), u"dt-1"_s);
        // Saving again without a change sends nothing.
        waitForTask(e.saveCommentTemplate());
        QCOMPARE(saves().size(), 1);
    }

    void saveFailureKeepsTheChanges_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("service refuses") << u"refuse"_s;
        QTest::newRow("another change running") << u"busy"_s;
    }
    // Both ways of failing must end alike: one error toast and the edit still there, ready for
    // another attempt.
    void saveFailureKeepsTheChanges()
    {
        QFETCH(QString, how);
        loaded();
        CommentRuleEditor &e = editor();
        e.setCommentRules({rule(u"NUMBER"_s, u"1-5"_s, u"range"_s), text(u"号"_s)});
        // When set, this holds the shared change lock for the rest of the test. The save then
        // meets a lock that it neither owns nor may release.
        std::optional<quint64> held;
        if (how == u"busy"_s)
            held = m_model->beginSharedResourceMutation();
        else
            m_backend.scriptCall("/app/danmuTemplate/updateCvDanmuTemplate", {{}, FakeBackend::fail(500, u"规则服务异常"_s), 0});
        waitForTask(e.saveCommentTemplate());
        QCOMPARE(errors(), QStringList{how == u"busy"_s ? u"error:另一项配置操作正在进行，请稍候"_s : u"error:规则服务异常"_s});
        // "1-5" was rewritten before the save was refused, in the busy case as well. The unsaved
        // edit therefore shows "1.0~5.0" and not the text first typed.
        QCOMPARE(e.commentRules().first().elementValue, u"1.0~5.0"_s); // the normalisation stays
        QVERIFY(e.hasUnsavedCommentChanges());
        // After a refusal by the service, the save must have given back its own lock. In the busy
        // case the lock is the one taken above and has to remain.
        QCOMPARE(m_model->isConfigurationMutationInFlight(), how == u"busy"_s);
    }

    void twoNewEntriesOfOneNameNeedAReselect()
    {
        loaded();
        CommentRuleEditor &e = editor();
        e.startNewCommentTemplate();
        // No name is typed, so the save uses the word itself. The scripted name below has to be
        // this same "红" to take effect.
        e.setCommentRules(keywords(u"CONTAINS"_s, {u"红"_s}));
        m_backend.state().insert(u"danmuRuleScript"_s, QJsonObject{{u"twinName"_s, u"红"_s}});
        waitForTask(e.saveCommentTemplate());
        QVERIFY(e.commentSaveNeedsReselect());
        QVERIFY(e.selectedCommentTemplateId().isEmpty());
        waitForTask(e.saveCommentTemplate()); // refused silently
        // Still one request: the second save was stopped before it was sent. A repeat here could
        // store a further entry under the same name.
        QCOMPARE(saves().size(), 1);
        // Choosing a template ends it.
        waitForTask(e.selectCommentTemplate(u"dt-1"_s));
        QVERIFY(!e.commentSaveNeedsReselect());
    }

    void listServedAsElementText()
    {
        // Set before loaded(), because the list is fetched during that load. Afterwards the editor
        // must look as it does with the usual form of answer.
        m_backend.state().insert(u"danmuRuleScript"_s, QJsonObject{{u"asText"_s, true}});
        loaded();
        QCOMPARE(editor().commentRuleMode(), u"FORMAT"_s);
        QCOMPARE(editor().templateRows().size(), 2);
        QCOMPARE(editor().templateRows()[1].toMap().value(u"ruleKind"_s).toString(), u"屏蔽关键词"_s);
        // A rule read from text must compare equal to its baseline; otherwise the template would
        // appear changed right after loading.
        QCOMPARE(editor().commentSaveStatus(), u"已保存"_s);
    }

    // A template's name as the pages show it: a summary's descriptions are translated, the
    // merchant's own name and values stay as written, however much they read like the system's.
    void shownNames_data()
    {
        // Each case gives the JSON of a template, the language to show it in and the expected
        // text. Without a name of its own, the template is named by a summary of its rules.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("summary") << QByteArray(R"({"templateJsonVos":[{"templateElement":"NUMBER","numberType":"random"},)"
                                               R"({"templateElement":"NUMBER","numberType":"range","elementValue":"1~5"}]})")
                                 << u"en"_s << u"Any number + A number within 1～5"_s;
        // The second row gives no kind and is read as fixed text. The symbol's count enters the
        // phrase.
        QTest::newRow("summary, chinese") << QByteArray(R"({"templateJsonVos":[{"templateElement":"SYMBOL","maxLength":3},{"elementValue":"号"}]})")
                                          << u"zh-Hans"_s << u"任意 3 位文字 + 固定文字「号」"_s;
        // The value contains " + " and a phrase that the catalog can translate. Splitting the
        // finished summary and translating the pieces would alter the merchant's text, so the
        // value must come through whole.
        QTest::newRow("value reading like a summary")
            << QByteArray(R"({"templateJsonVos":[{"elementValue":"号 + 任意数字"},{"templateElement":"SYMBOL"}]})") << u"en"_s
            << u"Fixed text “号 + 任意数字” + Any text"_s;
        QTest::newRow("own name like a description") << QByteArray(R"({"danmuTemplateName":"任意数字","templateJsonVos":[{"elementValue":"号"}]})")
                                                     << u"en"_s << u"任意数字"_s;
        QTest::newRow("own name like a summary")
            << QByteArray(R"({"danmuTemplateName":"任意数字 + 任意文字","templateJsonVos":[{"elementValue":"号"}]})") << u"ja"_s
            << u"任意数字 + 任意文字"_s;
        // Keywords are the merchant's words, not descriptions. "任意数字" is therefore left in Chinese
        // here, while the same words standing for a random number are translated in the first
        // case.
        QTest::newRow("keywords") << QByteArray(R"({"templateJsonVos":[{"templateElement":"CONTAINS","elementValue":"任意数字"},)"
                                                R"({"templateElement":"CONTAINS","elementValue":"大码"}]})")
                                  << u"en"_s << u"任意数字 + 大码"_s;
        QTest::newRow("no rules") << QByteArray("{}") << u"en"_s << u"Comment formats"_s;
    }

    void shownNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        const auto item = CommentTemplateItem::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(LocalizationCatalog::shared().text(item.shownName(), code), shown);
        // Shown in the source language, the translatable name and the plain display name must be
        // the same text, so both ways of naming a template stay in step.
        QCOMPARE(LocalizationCatalog::shared().text(item.shownName(), u"zh-Hans"_s), item.displayName());
    }

    // Two selections in quick succession: the later one has to win, whether the earlier request is
    // answered or fails.
    void staleLoadIsDropped_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("superseded answer") << false;
        QTest::newRow("superseded failure") << true;
    }
    void staleLoadIsDropped()
    {
        QFETCH(bool, firstFails);
        loaded();
        CommentRuleEditor &e = editor();
        // Clears the selection and the rows, so rows seen later can only have come from one of the
        // two loads.
        e.startNewCommentTemplate();
        // Scripted by template, not by arrival: the first load may be cancelled before it goes out.
        m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplateById/dt-1",
                             {{}, firstFails ? std::optional(FakeBackend::fail(500, u"失败"_s)) : std::nullopt, 0});
        m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplateById/dt-2", {{}, std::nullopt, 1500});
        bool firstDone = false;
        bool secondDone = false;
        // Neither selection is waited for before the next begins, so "dt-2" replaces "dt-1" while
        // the first is still under way.
        auto first = coroutineLambda([&]() -> QCoro::Task<> {
            co_await e.selectCommentTemplate(u"dt-1"_s);
            firstDone = true;
        })();
        auto second = coroutineLambda([&]() -> QCoro::Task<> {
            co_await e.selectCommentTemplate(u"dt-2"_s);
            secondDone = true;
        })();
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, waitMs);
        // The second load may already be finished when the first is seen to be done. If it is not,
        // the editor must still be loading and empty, which proves that the first answer was not
        // put in.
        if (!secondDone) {
            QVERIFY(e.isLoadingCommentDetail());
            QVERIFY(e.commentRules().isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(secondDone, waitMs);
        QVERIFY(!e.isLoadingCommentDetail());
        QCOMPARE(e.selectedCommentTemplateId(), u"dt-2"_s);
        QCOMPARE(e.commentRuleMode(), u"BLOCK"_s);
        QCOMPARE(e.danmuTemplateName(), u"屏蔽退款"_s);
        // A failure of the replaced load concerns nobody any more and must not raise a toast.
        QVERIFY(errors().isEmpty());
    }

    // After a failed detail request the editor is empty, yet discarding brings back both rows and
    // the name. The template's entry in the list is enough to restore them.
    void loadFailureShowsAndLeavesTheListBaseline()
    {
        loaded();
        CommentRuleEditor &e = editor();
        m_backend.scriptCall("/app/danmuTemplate/getCvDanmuTemplateById/", {{}, FakeBackend::fail(500, u"读取失败"_s), 0});
        waitForTask(e.selectCommentTemplate(u"dt-2"_s));
        QCOMPARE(errors(), QStringList{u"error:读取失败"_s});
        QVERIFY(e.commentRules().isEmpty());
        // The baseline comes from the list, so the empty editor differs from it.
        QVERIFY(e.hasUnsavedCommentChanges());
        e.cancelCommentChanges();
        QCOMPARE(e.commentRules().size(), 2);
        QCOMPARE(e.danmuTemplateName(), u"屏蔽退款"_s);
    }

    void discardPrompt()
    {
        loaded();
        CommentRuleEditor &e = editor();
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        e.chooseTemplate(u"dt-1"_s); // already selected: nothing
        QVERIFY(!center.hasRequest());
        // One changed field is enough to make both choosing another template and starting a new
        // one ask first.
        e.setDanmuTemplateName(u"改过"_s);
        e.chooseTemplate(u"dt-2"_s);
        QVERIFY(center.hasRequest());
        QCOMPARE(center.title(), u"放弃这次修改？"_s);
        QCOMPARE(center.message(), u"当前修改还没有保存。"_s);
        QCOMPARE(center.confirmTitle(), u"放弃修改"_s);
        QCOMPARE(center.toneName(), u"destructive"_s);
        // Declining must leave the selection and the edited name as they were. The same edit is
        // needed for the questions that follow.
        center.cancel();
        QCOMPARE(e.selectedCommentTemplateId(), u"dt-1"_s);
        QCOMPARE(e.danmuTemplateName(), u"改过"_s);
        e.requestNewTemplate();
        QVERIFY(center.hasRequest());
        center.cancel();
        e.chooseTemplate(u"dt-2"_s);
        center.confirm();
        // Confirming starts the load without waiting for it. The selection and the end of the
        // loading are polled separately, because the new id may be visible before the details have
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(e.selectedCommentTemplateId(), u"dt-2"_s, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!e.isLoadingCommentDetail(), waitMs);
        QCOMPARE(e.commentRuleMode(), u"BLOCK"_s);
        // Without pending changes the new button resets at once.
        e.requestNewTemplate();
        QVERIFY(!center.hasRequest());
        QVERIFY(e.selectedCommentTemplateId().isEmpty());
    }

    // Deleting the open template empties the editor. Deleting another one must leave "dt-1"
    // selected with its two rows.
    void deleteTemplate_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("resets");
        QTest::newRow("the one being edited") << u"dt-1"_s << true;
        QTest::newRow("another one") << u"dt-2"_s << false;
    }
    void deleteTemplate()
    {
        QFETCH(QString, target);
        QFETCH(bool, resets);
        loaded();
        CommentRuleEditor &e = editor();
        e.confirmDeleteTemplate(target);
        QCOMPARE(AppConfirmationCenter::shared().title(), u"删除弹幕格式"_s);
        QCOMPARE(AppConfirmationCenter::shared().confirmTitle(), u"删除格式"_s);
        AppConfirmationCenter::shared().confirm();
        // The deletion runs on after confirm() returns. The success toast is the signal to wait
        // for, and comparing the full list also rules out an extra error.
        QTRY_COMPARE_WITH_TIMEOUT(m_toasts, QStringList{u"success:弹幕格式已删除"_s}, waitMs);
        QCOMPARE(m_model->danmuTemplates().size(), 1);
        QCOMPARE(e.selectedCommentTemplateId(), resets ? QString() : u"dt-1"_s);
        QCOMPARE(e.commentRules().size(), resets ? 0 : 2);
    }

    // ---- examples ----

    void examples_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<Rules>("overlay");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QStringList>("statuses");
        // An empty reason means "not checked in this case", not "no reason given"; examples()
        // skips it.
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("one random number")
            << u"FORMAT"_s << Rules{randomNumber()} << Rules{} << QStringList{u"9"_s, u"24"_s, u"看看"_s, u"我要9"_s}
            << QStringList{u"匹配"_s, u"匹配"_s, u"不匹配"_s, u"不匹配"_s}
            << QStringList{u"格式与顺序正确"_s, u"格式与顺序正确"_s, QString(), u"开头多了「我要」"_s};
        QTest::newRow("number and text")
            << u"FORMAT"_s << Rules{randomNumber(), text(u"号"_s)} << Rules{}
            << QStringList{u"9号"_s, u"24号"_s, u"号9"_s, u"9"_s} << QStringList{u"匹配"_s, u"匹配"_s, u"不匹配"_s, u"不匹配"_s}
            << QStringList{QString(), QString(), u"顺序不对"_s, u"缺少「号」"_s};
        // The wrong-order example comes from turning the segments round. For text, number, text
        // that gives the correct comment again, so it is left out and three rows remain instead of
        // four.
        QTest::newRow("palindrome appears once")
            << u"FORMAT"_s << Rules{text(u"号"_s), randomNumber(), text(u"号"_s)} << Rules{}
            << QStringList{u"号9号"_s, u"号24号"_s, u"号9"_s} << QStringList{u"匹配"_s, u"匹配"_s, u"不匹配"_s}
            << QStringList{QString(), QString(), QString()};
        QTest::newRow("one keyword")
            << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s}) << Rules{}
            << QStringList{u"我红这个"_s, u"这件我红"_s, u"看看"_s, u"还有吗"_s}
            << QStringList{u"匹配"_s, u"匹配"_s, u"不匹配"_s, u"不匹配"_s}
            << QStringList{u"包含所有关键词"_s, QString(), u"缺少「红」"_s, QString()};
        // Block rules match when all words occur, in any order and in any case: "我退那个K的" is
        // blocked by "退" and "k". A comment with only one of the two is not, and its reason names
        // the other.
        QTest::newRow("two block words")
            << u"BLOCK"_s << keywords(u"BLOCK"_s, {u"退"_s, u"k"_s}) << Rules{}
            << QStringList{u"我退k那个"_s, u"我退那个K的"_s, u"k看看"_s, u"我退那个"_s}
            << QStringList{u"会屏蔽"_s, u"会屏蔽"_s, u"不屏蔽"_s, u"不屏蔽"_s}
            << QStringList{u"包含所有屏蔽词"_s, QString(), u"缺少「退」"_s, u"缺少「k」"_s};
        // With a block rule laid over it, a comment that satisfies the keywords can still be
        // blocked, and blocking wins. A fifth example is added; as both rules use the same word,
        // it is an ordinary sentence containing it.
        QTest::newRow("overlay sharing the word: fifth example starts with 我不")
            << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s}) << keywords(u"BLOCK"_s, {u"红"_s})
            << QStringList{u"我红这个"_s, u"这件我红"_s, u"看看"_s, u"还有吗"_s, u"我不红那个"_s}
            << QStringList{u"会屏蔽"_s, u"会屏蔽"_s, u"不匹配"_s, u"不匹配"_s, u"会屏蔽"_s}
            << QStringList{u"命中屏蔽词「红」"_s, QString(), QString(), QString(), QString()};
        // Here the words differ, so the first two examples still match. The fifth joins both words
        // to show the block rule at work.
        QTest::newRow("overlay of other words")
            << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s}) << keywords(u"BLOCK"_s, {u"退"_s})
            << QStringList{u"我红这个"_s, u"这件我红"_s, u"看看"_s, u"还有吗"_s, u"我红，退"_s}
            << QStringList{u"匹配"_s, u"匹配"_s, u"不匹配"_s, u"不匹配"_s, u"会屏蔽"_s}
            << QStringList{QString(), QString(), QString(), QString(), u"命中屏蔽词「退」"_s};
        // The same block word twice makes the overlay invalid. It then blocks even comments that
        // contain none of its words, and the reason says that the configuration is at fault.
        QTest::newRow("invalid overlay blocks everything")
            << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s}) << keywords(u"BLOCK"_s, {u"退"_s, u"退"_s})
            << QStringList{u"我红这个"_s, u"这件我红"_s, u"看看"_s, u"还有吗"_s, u"我不红那个"_s}
            << QStringList{u"会屏蔽"_s, u"会屏蔽"_s, u"会屏蔽"_s, u"会屏蔽"_s, u"会屏蔽"_s}
            << QStringList{u"命中屏蔽词「规则配置无效」"_s, QString(), u"命中屏蔽词「规则配置无效」"_s, QString(), QString()};
        // A keyword of 51 characters fails validation, and then no examples are produced at all.
        QTest::newRow("rules that do not validate")
            << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {QString(51, u'长')}) << Rules{} << QStringList{} << QStringList{}
            << QStringList{};
    }
    void examples()
    {
        QFETCH(QString, mode);
        QFETCH(Rules, rules);
        QFETCH(Rules, overlay);
        QFETCH(QStringList, contents);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, reasons);
        const auto rows = CommentExamples::previewRows(input(mode, rules, overlay));
        // The fetched local variables hide the helper functions of the same names, so the calls
        // have to be qualified.
        QCOMPARE(tst_commentrule::contents(rows), contents);
        QCOMPARE(tst_commentrule::statuses(rows), statuses);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].id, int(i));
            // value() gives an empty string for an index past the end, so a short list of reasons
            // is allowed and leaves the remaining rows unchecked.
            if (!reasons.value(i).isEmpty())
                QCOMPARE(rows[i].reason, reasons[i]);
            QVERIFY(rows[i].details.isEmpty());
        }
    }

    // A comment that ends too soon names what is missing, said of the segment: the merchant's own
    // text inside it stays as typed, even when it holds the words the reason begins with.
    void shortfall_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reason");
        // The missing part is described by its kind: fixed text in quotation marks, a number in
        // words, symbols by how many are still lacking.
        QTest::newRow("fixed text") << Rules{randomNumber(), text(u"号"_s)} << u"9"_s << u"缺少「号」"_s;
        QTest::newRow("fixed text holding the reason's words")
            << Rules{randomNumber(), text(u"还需款"_s)} << u"9"_s << u"缺少「还需款」"_s;
        QTest::newRow("any number") << Rules{text(u"号"_s), randomNumber()} << u"号"_s << u"缺少任意数字"_s;
        // Three characters are wanted and "a" supplies one, so the reason asks for the remaining 2
        // and not for the full count.
        QTest::newRow("symbols") << Rules{text(u"号"_s), rule(u"SYMBOL"_s, u"***"_s, {}, 3)} << u"号a"_s << u"缺少 2 位文字"_s;
    }
    void shortfall()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, content);
        QFETCH(QString, reason);
        const auto row = CommentExamples::evaluate(input(u"FORMAT"_s, rules), content);
        QCOMPARE(row.status, u"不匹配"_s);
        QCOMPARE(row.reason, reason);
    }

    // Pins the limit on text in front of an otherwise correct comment: 19 extra characters are
    // named in the reason, 20 are not.
    void leadingSurplusScan_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("found");
        QTest::newRow("19 characters in front") << 19 << true;
        QTest::newRow("20 characters in front") << 20 << false;
    }
    void leadingSurplusScan()
    {
        QFETCH(int, extra);
        QFETCH(bool, found);
        // With 19 extra characters this is 18 plain ones and one emoji, 22 UTF-16 units in total.
        // It is still found, so the scan must count visible characters and must not cut the emoji
        // apart.
        const QString front = QString(extra - 1, u'啊') + u"👍🏽"_s; // the last one is one character of four units
        const auto row = CommentExamples::evaluate(input(u"FORMAT"_s, {text(u"号"_s)}), front + u"号"_s);
        QCOMPARE(row.status, u"不匹配"_s);
        // Both sides are truth values, so the second case also proves that the reason does not
        // appear beyond the limit.
        QCOMPARE(row.reason == u"开头多了「"_s + front + u"」"_s, found);
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<Rules>("overlay");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("marked"); // per UTF-16 unit: . plain, a accent, d danger
        // An empty comment is replaced by the note "（空弹幕）", whose five units give the five plain
        // marks.
        QTest::newRow("empty comment") << u"FORMAT"_s << Rules{} << Rules{} << u""_s << u"....."_s;
        // Both occurrences of the fixed text are marked, although the comment as a whole does not
        // fit the format. The digit stays plain.
        QTest::newRow("format text words") << u"FORMAT"_s << Rules{randomNumber(), text(u"号"_s)} << Rules{} << u"9号号"_s << u".aa"_s;
        QTest::newRow("keywords ignore case") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"XL"_s}) << Rules{} << u"要xl和XL"_s << u".aa.aa"_s;
        // A keyword of spaces is left out of the keywords by input(), and the spaces in the
        // comment must stay unmarked.
        QTest::newRow("spaces only") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"  "_s}) << Rules{} << u"a  b"_s << u"...."_s;
        QTest::newRow("block words in red") << u"BLOCK"_s << keywords(u"BLOCK"_s, {u"退"_s}) << Rules{} << u"退退"_s << u"dd"_s;
        // "红色" marks two characters first, then the block word "色" takes over the second. The
        // danger tone wins where both apply.
        QTest::newRow("overlay paints over") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红色"_s}) << keywords(u"BLOCK"_s, {u"色"_s})
                                             << u"红色款"_s << u"ad."_s;
        QTest::newRow("comment is never markup") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"<b>"_s}) << Rules{}
                                                 << u"<b>x"_s << u"aaa."_s;
    }
    // Joins the spans again and writes one mark per unit of their text. How the text is divided
    // into spans does not matter, only that nothing is lost and each unit has the right tone.
    void highlight()
    {
        QFETCH(QString, mode);
        QFETCH(Rules, rules);
        QFETCH(Rules, overlay);
        QFETCH(QString, comment);
        QFETCH(QString, marked);
        const auto spans = CommentExamples::highlight(input(mode, rules, overlay), comment);
        QString joined;
        QString tones;
        for (const auto &span : spans) {
            joined += span.text;
            const QChar mark = span.tone == CommentExamples::Span::Tone::plain  ? u'.'
                               : span.tone == CommentExamples::Span::Tone::accent ? u'a'
                                                                                      : u'd';
            tones += QString(span.text.size(), mark);
        }
        QCOMPARE(joined, comment.isEmpty() ? u"（空弹幕）"_s : comment);
        QCOMPARE(tones, marked);
    }

    // The preview judges its examples as the live room does.
    void previewAgreesWithTheLiveMatcher_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Rules>("rules");
        QTest::newRow("number and text") << u"FORMAT"_s << Rules{randomNumber(), text(u"号"_s)};
        QTest::newRow("numbers to pick") << u"FORMAT"_s << Rules{rule(u"NUMBER"_s, u"1/3/5"_s, u"multiple"_s), text(u"件"_s)};
        QTest::newRow("range") << u"FORMAT"_s << Rules{text(u"要"_s), rule(u"NUMBER"_s, u"2~30"_s, u"range"_s)};
        QTest::newRow("fixed number") << u"FORMAT"_s << Rules{rule(u"NUMBER"_s, u"8"_s, u"fixed"_s), text(u"号"_s)};
        QTest::newRow("symbol") << u"FORMAT"_s << Rules{randomNumber(), rule(u"SYMBOL"_s, u"***"_s, {}, 3)};
        QTest::newRow("one keyword") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s});
        QTest::newRow("keywords in any case") << u"CONTAINS"_s << keywords(u"CONTAINS"_s, {u"红"_s, u"xl"_s});
        QTest::newRow("block words") << u"BLOCK"_s << keywords(u"BLOCK"_s, {u"退"_s, u"款"_s});
    }
    // Runs the preview's own examples through the live matcher and compares the verdict for each
    // one, so a change to either side alone shows up here.
    void previewAgreesWithTheLiveMatcher()
    {
        QFETCH(QString, mode);
        QFETCH(Rules, rules);
        QList<TemplateRuleItem> group;
        // The rules pass through JSON on their way to the live side, as stored rules do, after the
        // same normalisation that the preview uses.
        for (const CommentRule &r : CommentExamples::normalizedRules(rules))
            group.append(TemplateRuleItem::fromJson(r.toJson()));
        const LiveCommentRules live({group}, {});
        const auto rows = CommentExamples::previewRows(input(mode, rules));
        // Together with the check at the end, this keeps the loop from passing without proof:
        // there must be several examples, and at least one has to match or be blocked.
        QVERIFY(rows.size() >= 3);
        bool someMatch = false;
        for (const auto &row : rows) {
            if (mode == u"BLOCK"_s) {
                QCOMPARE(live.blockedKeyword(row.content).has_value(), row.blocked);
                someMatch |= row.blocked;
            } else {
                QCOMPARE(LiveCommentRules::matchRuleGroup(group, row.content), row.matched);
                someMatch |= row.matched;
            }
        }
        QVERIFY(someMatch);
    }

    // A rule decides in the preview as in the live room, whatever either side carries that shows
    // nothing: with the word as the editor saves it and as an earlier save kept it.
    void previewDecidesAsTheLive_data()
    {
        // In these cases the characters in question have no visible form. What the merchant sees
        // in the word and in the comment decides, and each mode also has a case that must not
        // match.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("word"); // as typed or pasted; a format's text after a number
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("taken"); // blocked, or matched
        QTest::newRow("block word pasted with a zero width space") << u"BLOCK"_s << u"退\u200B款"_s << u"我要退款"_s << true;
        QTest::newRow("comment with a zero width space") << u"BLOCK"_s << u"退款"_s << u"12号退\u200B款"_s << true;
        QTest::newRow("comment with an annotation mark") << u"BLOCK"_s << u"退款"_s << u"退\uFFF9款"_s << true;
        QTest::newRow("block word not in the comment") << u"BLOCK"_s << u"退\u200B款"_s << u"我要退货"_s << false;
        QTest::newRow("contains word typed with a zero width space") << u"CONTAINS"_s << u"红\u200B"_s << u"要红色"_s << true;
        QTest::newRow("contains across an annotation mark") << u"CONTAINS"_s << u"红色"_s << u"红\uFFFA色"_s << true;
        QTest::newRow("contains word not in the comment") << u"CONTAINS"_s << u"红\u200B色"_s << u"蓝色"_s << false;
        // A format's text (after any number) decides alike too.
        QTest::newRow("format text typed with a zero width space") << u"FORMAT"_s << u"号\u200B"_s << u"9号"_s << true;
        QTest::newRow("format comment with a zero width space") << u"FORMAT"_s << u"号"_s << u"9\u200B号"_s << true;
        QTest::newRow("format comment with an annotation mark") << u"FORMAT"_s << u"号"_s << u"\uFFF99号"_s << true;
        QTest::newRow("format comment of another text") << u"FORMAT"_s << u"号\u200B"_s << u"9件"_s << false;
    }
    void previewDecidesAsTheLive()
    {
        QFETCH(QString, mode);
        QFETCH(QString, word);
        QFETCH(QString, comment);
        QFETCH(bool, taken);
        // A format needs its number in front, so the word becomes the second segment. For the
        // keyword modes it is the only word.
        const Rules typed = mode == u"FORMAT"_s ? Rules{randomNumber(), text(word)} : keywords(mode, {word});
        const auto row = CommentExamples::evaluate(input(mode, typed), comment);
        QCOMPARE(mode == u"BLOCK"_s ? row.blocked : row.matched, taken);
        // The live side is tried with the word as typed and as normalised. Rules stored with the
        // invisible character still in them must decide like those saved without it.
        for (const Rules &saved : {typed, CommentExamples::normalizedRules(typed)}) {
            QList<TemplateRuleItem> group;
            for (const CommentRule &r : saved)
                group.append(TemplateRuleItem::fromJson(r.toJson()));
            const LiveCommentRules live({group}, {});
            if (mode == u"BLOCK"_s)
                QCOMPARE(live.blockedKeyword(comment).has_value(), taken);
            else
                QCOMPARE(live.printableAmount(comment).has_value(), taken);
        }
    }

    // Counts in the rule editor read as the language counts: one item, two items.
    void countsAgreeWithTheirNumber_data()
    {
        // The pattern is the Chinese source text with {0} for the count, and the last column is
        // the expected English. Counts of 1 check the singular, the others the plural.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("english");
        QTest::newRow("one example") << u"{0} 条"_s << 1 << u"1 item"_s;
        QTest::newRow("one more character") << u"还需 {0} 位文字"_s << 1 << u"Still needs 1 more character"_s;
        QTest::newRow("three more characters") << u"还需 {0} 位文字"_s << 3 << u"Still needs 3 more characters"_s;
        QTest::newRow("any one character") << u"任意 {0} 位文字"_s << 1 << u"Any 1 character"_s;
        QTest::newRow("still one character") << u"还需任意 {0} 位文字"_s << 1 << u"Still needs 1 character"_s;
        QTest::newRow("missing one character") << u"缺少任意 {0} 位文字"_s << 1 << u"Missing 1 character"_s;
        QTest::newRow("a one-character segment") << u"{0} 位文字"_s << 1 << u"1 character"_s;
        QTest::newRow("a four-character segment") << u"{0} 位文字"_s << 4 << u"4 characters"_s;
    }
    void countsAgreeWithTheirNumber()
    {
        QFETCH(QString, pattern);
        QFETCH(int, count);
        QFETCH(QString, english);
        // The number is filled in before translating, so the catalog has to recognise the pattern
        // in the finished text and then choose the form that fits the number.
        const QString filled = AppText::fill(pattern, {QString::number(count)});
        QCOMPARE(LocalizationCatalog::shared().text(filled, u"en"_s), english);
        // Every language has the text, and none shows it in Chinese.
        static const QRegularExpression ideograph(u"[\\x{4e00}-\\x{9fff}]"_s);
        for (const QString &code : LocalizationCatalog::languages()) {
            const QString shown = LocalizationCatalog::shared().text(filled, code);
            QVERIFY2(shown.contains(QString::number(count)), qPrintable(code + u": "_s + shown));
            // Simplified Chinese is the source, and Japanese also writes with these characters, so
            // neither can be tested this way. In another language an ideograph means that the
            // source text came through untranslated.
            if (code != u"zh-Hans" && code != u"ja")
                QVERIFY2(!shown.contains(ideograph), qPrintable(code + u": "_s + shown));
        }
    }

    // A range's own examples are its two bounds, and the live room takes each of them, however
    // many digits the merchant wrote.
    void rangeExamplesMatchTheirRule_data()
    {
        QTest::addColumn<QString>("bounds");
        QTest::addColumn<QString>("upper");
        QTest::newRow("short") << u"2~30"_s << u"30"_s;
        // Twenty digits exceed a signed 64-bit integer, and a double keeps only about 17 of them.
        // The bound must come back digit for digit, so it has to be handled as text.
        QTest::newRow("twenty digits above") << u"1~99999999999999999999"_s << u"99999999999999999999"_s;
        QTest::newRow("twenty digits of every kind") << u"0~12345678901234567890"_s << u"12345678901234567890"_s;
        // With a negative lower bound the first example carries the long number with its sign,
        // while the upper bound is a plain 0.
        QTest::newRow("twenty digits below zero") << u"-99999999999999999999~0"_s << u"0"_s;
    }
    void rangeExamplesMatchTheirRule()
    {
        QFETCH(QString, bounds);
        QFETCH(QString, upper);
        const Rules rules{text(u"要"_s), rule(u"NUMBER"_s, bounds, u"range"_s)};
        QList<TemplateRuleItem> group;
        for (const CommentRule &r : CommentExamples::normalizedRules(rules))
            group.append(TemplateRuleItem::fromJson(r.toJson()));
        QCOMPARE(CommentSimulation::commentPreviewComponent(rules.last(), 1), upper);
        // The two variants are meant to give the lower and the upper bound. The live matcher must
        // accept both, since the bounds belong to the range.
        for (quint64 variant : {0u, 1u}) {
            const QString example = CommentSimulation::commentPreviewExample(rules, variant);
            QVERIFY2(LiveCommentRules::matchRuleGroup(group, example), qPrintable(example));
        }
        for (const auto &row : CommentExamples::previewRows(input(u"FORMAT"_s, rules))) {
            // An exponent such as "1e+20" would show that a bound had gone through floating point
            // on its way into an example.
            QVERIFY2(!row.content.contains(u"e+"_s), qPrintable(row.content));
            // The upper bound need not be among the preview rows, but where it is, it must be
            // judged a match.
            if (row.content == u"要"_s + upper)
                QVERIFY(row.matched);
        }
    }

    void overlayChoices()
    {
        loaded();
        CommentRuleEditor &e = editor();
        // JSON values are copies, so the array is taken out, extended and put back. Appending to
        // it alone would not change what the backend serves.
        QJsonArray templates = m_backend.state().value(u"danmuTemplates"_s).toArray();
        // This template's kind is written in lower case. It is loaded like the others, but the
        // check below expects it to be missing from the overlay choices.
        templates.append(QJsonObject{{u"id"_s, u"dt-low"_s}, {u"danmuTemplateName"_s, u"小写"_s},
                                     {u"danmuTemplateElement"_s, u"[{\"templateElement\":\"block\",\"elementValue\":\"坏\"}]"_s}});
        m_backend.state().insert(u"danmuTemplates"_s, templates);
        waitForTask(m_model->load(true));
        QStringList offered;
        for (const QVariant &option : e.overlayOptions())
            offered.append(option.toMap().value(u"id"_s).toString());
        // The first entry has an empty id and stands for no overlay. Besides it only "dt-2" may be
        // offered.
        QCOMPARE(offered, (QStringList{QString(), u"dt-2"_s}));
        e.setCommentRuleMode(u"CONTAINS"_s);
        e.setFieldText(e.commentRules().first(), u"value"_s, u"退"_s);
        e.setPreviewBlockId(u"dt-2"_s);
        QCOMPARE(e.selectedCommentBlockRules().size(), 2);
        // Four examples for the keyword and a fifth for the overlay, as in the overlay cases of
        // examples_data.
        QCOMPARE(e.commentPreviewRows().size(), 5);
        // Leaving the mode forgets the choice.
        e.setCommentRuleMode(u"FORMAT"_s);
        QVERIFY(e.previewBlockId().isEmpty());
        QVERIFY(e.selectedCommentBlockRules().isEmpty());
        // The template being edited is never offered.
        waitForTask(e.selectCommentTemplate(u"dt-2"_s));
        // "dt-2" is now the template being edited, which leaves just the entry for no overlay.
        QCOMPARE(e.overlayOptions().size(), 1);
    }

    void layout_data()
    {
        QTest::addColumn<double>("page");
        QTest::addColumn<double>("list");
        QTest::addColumn<bool>("wide");
        // The editor gets what the list and a fixed 64 leave over: 1000 - 248 - 64 = 688, which
        // reaches the 670 needed for wide rows. At 900 the remainder is 588, so the rows are
        // narrow.
        QTest::newRow("1000 points") << 1000.0 << 248.0 << true;
        QTest::newRow("2000 points") << 2000.0 << 280.0 << true;
        QTest::newRow("narrow") << 900.0 << 248.0 << false;
    }
    void layout()
    {
        QFETCH(double, page);
        QFETCH(double, list);
        QFETCH(bool, wide);
        QCOMPARE(CommentRuleEditor::listColumnWidth(page), list);
        QCOMPARE(CommentRuleEditor::editorWidth(page), page - list - 64);
        QCOMPARE(CommentRuleEditor::wideRows(CommentRuleEditor::editorWidth(page)), wide);
        // The thresholds are pinned from both sides: 670 is the first width with wide rows, and
        // 540 the first with two columns of examples.
        QVERIFY(!CommentRuleEditor::wideRows(669));
        QVERIFY(CommentRuleEditor::wideRows(670));
        QCOMPARE(CommentRuleEditor::exampleColumns(539), 1);
        QCOMPARE(CommentRuleEditor::exampleColumns(540), 2);
    }

    // The settings screen's amounts (the first-order postage) are shown as the locale writes numbers.
    void localizedDecimal_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        // The C locale adds no grouping, and the final zero of "1234.50" must not be lost.
        QTest::newRow("C keeps it") << u"1234.50"_s << u"C"_s << u"1234.50"_s;
        QTest::newRow("English groups") << u"1234567.05"_s << u"en_US"_s << u"1,234,567.05"_s;
        QTest::newRow("German signs") << u"-1234.5"_s << u"de_DE"_s << u"-1.234,5"_s;
        QTest::newRow("short whole") << u"12"_s << u"de_DE"_s << u"12"_s;
        QTest::newRow("Arabic digits") << u"12.5"_s << u"ar_EG"_s << u"١٢٫٥"_s;
        // These 19 digits are more than a double can hold. The result is exact only if the text
        // itself is regrouped without converting it to a floating point number.
        QTest::newRow("beyond a double's digits") << u"12345678901234567.89"_s << u"en_US"_s
                                                  << u"12,345,678,901,234,567.89"_s;
    }
    void localizedDecimal()
    {
        QFETCH(QString, plain);
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        QCOMPARE(SettingsRules::localizedDecimalText(plain, QLocale(locale)), shown);
    }
};

NIMBREL_TEST_MAIN(TestCommentRule)

} // namespace tst_commentrule

#include "tst_commentrule.moc"
