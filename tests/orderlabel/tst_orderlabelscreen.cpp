/*
 * Drives the order label editor from C++ and checks what its screen, canvas box, element inspector
 * and popover dismisser show and write back. A test changes the model or calls a controller, then
 * reads the result from the model's layout, from signal counts or from the values offered for
 * display. The model, the screen and the printer and shop doubles are built anew before a test,
 * while the fake backend, the defaults file and the process-wide singletons carry on through the
 * run. Inspector tests mostly start from inspect(), which makes the element under test the
 * inspected one; the busy test brackets its checks with makeBusy() and finishBusy().
 */
#include "OrderLabelEditorFixture.h"

#include "OrderLabelDevelopmentHook.h"
#include "OrderLabelEditorScreen.h"
#include "OrderLabelElementInspectorModel.h"
#include "OrderLabelPopoverDismisser.h"
#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_orderlabelscreen {

// The editor screen's rules without QML: what the screen, a canvas box and the element inspector
// show and write, and the popover's dismissal by application events.
namespace {
const QString kUser = QStringLiteral("demo");

// The geometry is overwritten after make(), so tests get exact micrometres whatever the kind
// starts with. The other properties stay as make() set them for a 100 × 150 mm page.
OrderLabelElement elementOf(OrderLabelElementKind kind, qint64 x, qint64 y, qint64 w, qint64 h)
{
    OrderLabelElement e = OrderLabelElement::make(kind, 100000, 150000, identity);
    e.xUm = x;
    e.yUm = y;
    e.widthUm = w;
    e.heightUm = h;
    return e;
}

// Needs at least one field, because both last() and the remainder below rely on it.
OrderLabelElement tableOf(qint64 width, const QStringList &fields)
{
    OrderLabelElement e = elementOf(OrderLabelElementKind::ITEM_TABLE, 0, 0, width, 30000);
    OrderLabelTable table;
    for (const QString &f : fields)
        table.columns.append({f, f, width / fields.size(), QStringLiteral("left")});
    // Integer division drops a remainder, which goes to the last column so that the widths add up
    // to the table's. For 60001 over two fields the columns get 30000 each and the last becomes
    // 30001.
    table.columns.last().widthUm += width % fields.size();
    e.table = table;
    return e;
}

// The element must have a table, as the optional is read without a check.
QList<qint64> columnWidths(const OrderLabelElement &e)
{
    QList<qint64> widths;
    for (const OrderLabelColumn &c : e.table->columns)
        widths.append(c.widthUm);
    return widths;
}
} // namespace

class TestOrderLabelScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once. The defaults are pointed at a file in the temporary directory before the backend
    // starts or a model is built, so the tests leave the user's own settings alone. A failed check
    // here keeps the tests from running.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QVERIFY(m_backend.start());
    }

    // Runs before a test and again before each row of a data-driven one, so a row never sees the
    // layout or selection left by the row before.
    void init()
    {
        // The defaults, language, toasts and confirmations belong to the process and outlive a
        // test. They are cleared before the model is built, since it is given the defaults as its
        // local store.
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        AppToastCenter::shared().dismiss();
        AppConfirmationCenter::shared().cancel();
        m_printers = std::make_unique<PrinterDoubles>();
        m_sessions = std::make_unique<CountingShopSessions>();
        m_model = std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                          m_printers->operations(), *m_sessions);
        m_screen = std::make_unique<OrderLabelEditorScreen>();
        m_screen->setModel(m_model.get());
    }

    // The screen was handed a raw pointer to the model and so goes first. The printer and shop
    // doubles stay until the next init() replaces them, by which time the model built on them is
    // gone.
    void cleanup()
    {
        m_screen.reset();
        m_model.reset();
    }

    // Lines lie 5 mm apart from 0, and an edge gets one if it falls on a multiple of 5. 100 mm
    // gives 100 / 5 + 1 = 21 lines; 76 mm gives 0 to 75, which is 16.
    void gridLinesStopAtTheEdge_data()
    {
        QTest::addColumn<qint64>("widthUm");
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("lastMM");
        QTest::newRow("100 mm: both edges") << qint64(100000) << 21 << 100.0;
        QTest::newRow("150 mm") << qint64(150000) << 31 << 150.0;
        QTest::newRow("76 mm: no line on the edge") << qint64(76000) << 16 << 75.0;
        QTest::newRow("0 mm: one point") << qint64(0) << 1 << 0.0;
    }
    void gridLinesStopAtTheEdge()
    {
        QFETCH(qint64, widthUm);
        QFETCH(int, lines);
        QFETCH(double, lastMM);
        const QSizeF size = OrderLabelEditorScreen::canvasSize(widthUm, widthUm);
        // Even a paper width of 0 yields a canvas of one point. That is about 0.26 mm, too narrow
        // for a second line, hence the single line at 0 in the last row.
        QVERIFY(size.width() >= 1);
        const QVariantList grid = OrderLabelEditorScreen::gridLines(size.width());
        QCOMPARE(grid.size(), lines);
        // Grid positions are in canvas points, so the expected millimetres are converted first.
        // The tolerance absorbs floating-point rounding.
        QVERIFY(qAbs(grid.last().toDouble() - lastMM * OrderLabelEditorScreen::pointsPerMillimetre) < 1e-9);
    }

    void canvasIsDrawnAt96PointsPerInch()
    {
        // 100 mm / 25.4 × 96 = 377.95 points and 150 mm gives 566.93. Scaling by 100 before
        // rounding compares two decimals as integers.
        const QSizeF size = OrderLabelEditorScreen::canvasSize(100000, 150000);
        QCOMPARE(qRound(size.width() * 100), 37795);
        QCOMPARE(qRound(size.height() * 100), 56693);
        QCOMPARE(OrderLabelEditorScreen::canvasSize(0, 0), QSizeF(1, 1));
    }

    void cardsShowTruncatedMillimetresAndTheOutput()
    {
        // 100900 µm is 100.9 mm, which rounding would show as 101; the card cuts it to 100.
        OrderLabelLayout layout = pageWith(100900, 150000, 1);
        QCOMPARE(OrderLabelEditorScreen::sizeLine(templateOf("t", "T", layout, 1)), QStringLiteral("100 × 150 mm"));
        // A layout text that cannot be read as JSON leaves the size line empty instead of showing
        // a made-up size.
        QCOMPARE(OrderLabelEditorScreen::sizeLine({QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("{no"), 1, {}}),
                 QString());
        OrderLabelOutputPreference output;
        output.dpi = 300;
        output.instruction = QStringLiteral("CPCL");
        m_model->setOutput(output);
        QCOMPARE(m_screen->outputLine(), QStringLiteral("300 DPI · CPCL"));
        QCOMPARE(m_screen->sampleCaption(), QStringLiteral("使用示例订单 · 300 DPI"));
        // A resolution no profile has is previewed at the generic 203.
        output.dpi = 250;
        m_model->setOutput(output);
        QCOMPARE(m_screen->outputLine(), QStringLiteral("203 DPI · CPCL"));
    }

    void toolbarAndMessageLine()
    {
        m_model->setName(QString());
        QCOMPARE(m_screen->toolbarName(), QStringLiteral("新建订单模板"));
        m_model->setName(QStringLiteral("我的模板"));
        QCOMPARE(m_screen->toolbarName(), QStringLiteral("我的模板"));
        QCOMPARE(m_screen->messageText(), QString());
        // A label outside the printable rules gives a preview error, in the language shown.
        OrderLabelLayout broken = m_model->layout();
        // 1000 µm is 1 mm, below the 5 mm minimum that the message names.
        broken.widthUm = 1000;
        m_model->setLayout(broken);
        // The error is not expected at once after setLayout(), so the check polls while events are
        // processed.
        QTRY_VERIFY(m_model->previewError().has_value());
        QVERIFY(m_screen->messageIsError());
        // The model keeps the error in its Chinese wording, which is also the key for looking up
        // the translation. In zh-Hans the text shown is therefore the stored error itself.
        QCOMPARE(m_screen->messageText(), *m_model->previewError());
        AppLocalization::shared().setCode(QStringLiteral("en"));
        // The text follows the current language, so it is copied while English is active. The
        // comparisons come after switching back, so a failing one, which leaves the function, does
        // not leave English set.
        const QString english = m_screen->messageText();
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
        QCOMPARE(english, LocalizationCatalog::shared().text(*m_model->previewError(), QStringLiteral("en")));
        // The comparison above would also pass if the lookup merely returned its key on both
        // sides. Checking the English wording rules that out.
        QVERIFY2(english.startsWith(QStringLiteral("Paper width and height must be 5–300 mm")), qPrintable(english));
    }

    void dropsOnlyTheLibrarysItems_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("handled");
        QTest::newRow("order field") << QStringList{"corvane-order-field:ORDER_ID"} << true;
        QTest::newRow("first of several") << QStringList{"corvane-order-field:LINE", "junk"} << true;
        // A valid item further down the list does not rescue the drop: the first text alone
        // decides.
        QTest::newRow("only the first counts") << QStringList{"junk", "corvane-order-field:LINE"} << false;
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("plain text") << QStringList{"hello"} << false;
        // The prefix is right, but the name after it must also be one the library offers.
        QTest::newRow("qr code is not offered") << QStringList{"corvane-order-field:QR_CODE"} << false;
    }
    void dropsOnlyTheLibrarysItems()
    {
        QFETCH(QStringList, texts);
        QFETCH(bool, handled);
        const qsizetype before = m_model->layout().elements.size();
        QCOMPARE(m_screen->drop(texts, 100, 100), handled);
        // The return value and the layout have to agree: an accepted drop adds exactly one
        // element, a refused one leaves the count as it was.
        QCOMPARE(m_model->layout().elements.size(), before + (handled ? 1 : 0));
    }

    // With the output turned by 180 degrees, a drop one point from the shown top left corner means
    // the bottom right corner of the unturned layout. The new element would overrun the paper
    // there, so it is pushed back until its right and bottom edges meet the paper's.
    void aDropNearTheTurnedCornerLandsAtTheFarEnd()
    {
        OrderLabelOutputPreference output;
        output.rotation = 180;
        m_model->setOutput(output);
        QVERIFY(m_screen->drop({QStringLiteral("corvane-order-field:LINE")}, 1, 1));
        const OrderLabelElement added = m_model->layout().elements.last();
        QCOMPARE(added.xUm + added.widthUm, m_model->layout().widthUm);
        QCOMPARE(added.yUm + added.heightUm, m_model->layout().heightUm);
    }

    void aDropWhileBusyIsRefused()
    {
        // The print held here has to be let go by finishBusy() before the test ends, because
        // cleanup() destroys the model that is running it.
        makeBusy();
        const qsizetype before = m_model->layout().elements.size();
        QVERIFY(!m_screen->drop({QStringLiteral("corvane-order-field:LINE")}, 10, 10));
        QCOMPARE(m_model->layout().elements.size(), before);
        finishBusy();
    }

    void clickOnPaperClearsSelectionAndInspector()
    {
        const QString id = m_model->layout().elements.first().id;
        // Inspecting sets up the state to be cleared; the click on bare paper has to drop the
        // selection as well as close the inspector.
        m_model->inspectElement(id);
        m_screen->paperClicked();
        QVERIFY(!m_model->selectedElementID());
        QVERIFY(!m_model->inspectingElementID());
    }

    void deleteAsksWithTheTemplatesName()
    {
        QJsonArray list{templateOf("t1", "日常", smallLayout(), 1).toJson()};
        // The templates are stored per user and have to be in the backend before
        // activateManagement() loads them. After loading, the only template is also the one being
        // edited.
        m_backend.state().insert(QStringLiteral("orderLabelTemplates"), QJsonObject{{kUser, list}});
        waitForTask(m_model->activateManagement(kUser, signedInClient(m_backend)));
        QCOMPARE(m_screen->templateCards().size(), 1);
        QVERIFY(m_screen->templateCards().first().toMap().value(QStringLiteral("editing")).toBool());
        QCOMPARE(m_screen->countText(), QStringLiteral("(1)"));
        // This raises a confirmation request. The title, message and tone are read from it before
        // confirm() answers it.
        m_screen->askDelete(QStringLiteral("t1"));
        const auto &request = AppConfirmationCenter::shared().request();
        QVERIFY(request);
        QCOMPARE(request->title, QStringLiteral("删除订单模板"));
        QCOMPARE(request->message, QStringLiteral("删除“日常”后，使用它的店铺需要重新选择模板。"));
        QCOMPARE(request->confirmTitle, QStringLiteral("删除"));
        QCOMPARE(request->tone, AppConfirmationTone::destructive);
        QSignalSpy templates(m_model.get(), &OrderLabelEditorModel::templatesChanged);
        AppConfirmationCenter::shared().confirm();
        // Deletion goes on after confirm() returns, so the empty list is waited for.
        QTRY_VERIFY(m_model->templates().isEmpty());
        QVERIFY(m_screen->showsEmptyList());
    }

    void aLanguageChangeRendersThePreviewAgain()
    {
        // Both spies are attached before the language changes, otherwise signals sent during
        // setCode() would be missed.
        QSignalSpy renders(m_model.get(), &OrderLabelEditorModel::previewRenderStarted);
        QSignalSpy texts(m_screen.get(), &OrderLabelEditorScreen::textsChanged);
        AppLocalization::shared().setCode(QStringLiteral("en"));
        QTRY_VERIFY(renders.count() >= 1);
        // The screen's own texts are read again in the new language.
        QVERIFY(texts.count() >= 1);
        QCOMPARE(m_screen->sampleCaption(), QStringLiteral("Sample order · 203 DPI"));
        // The help text is a translated sentence with a translated field name inside it, so this
        // covers both lookups.
        QCOMPARE(m_screen->libraryFields().first().toMap().value(QStringLiteral("help")).toString(),
                 QStringLiteral("Drag Current shop name onto the canvas, or click to add"));
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    }

    // Arguments and production mode are passed in as plain values, so both modes are covered by
    // one build. The first and last rows differ in the mode alone.
    void developmentSwitchOpensOnlyInDevelopment_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("production");
        QTest::addColumn<int>("opening");
        using O = OrderLabelDevelopmentHook::Opening;
        QTest::newRow("editor") << QStringList{"nimbrel", "--order-label-editor"} << false << int(O::editor);
        // The picker is the merchant order page's now: its old switch opens nothing.
        QTest::newRow("picker") << QStringList{"nimbrel", "--order-label-picker"} << false << int(O::none);
        QTest::newRow("nothing asked") << QStringList{"nimbrel"} << false << int(O::none);
        QTest::newRow("production ignores it") << QStringList{"nimbrel", "--order-label-editor"} << true << int(O::none);
    }
    void developmentSwitchOpensOnlyInDevelopment()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, production);
        QFETCH(int, opening);
        QCOMPARE(int(OrderLabelDevelopmentHook::requested(arguments, production)), opening);
    }

    // ---- Canvas box -----------------------------------------------------------------------------

    void aShortPressInspectsAndALongerOneDrags_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<bool>("drags");
        QTest::addColumn<qint64>("x");
        // The start of 1234 is deliberately uneven: a click that wrote the position back would
        // show up as a rounded value.
        QTest::newRow("3 points: a click") << 3.0 << false << qint64(1234);
        // The threshold itself already counts as a drag. 4 points are 1.058 mm, so 1234 + 1058 =
        // 2292 µm, which is stored as 2300, the nearest multiple of 100.
        QTest::newRow("exactly 4 points") << 4.0 << true << qint64(2300);
    }
    void aShortPressInspectsAndALongerOneDrags()
    {
        QFETCH(double, dx);
        QFETCH(bool, drags);
        QFETCH(qint64, x);
        OrderLabelLayout layout = pageWith(100000, 150000, 2);
        layout.elements[0].xUm = 1234;
        m_model->setLayout(layout);
        const QString id = layout.elements[0].id;
        // Another element is inspected first. A drag then has to close that inspector, and a click
        // has to bring it over to this box.
        m_model->inspectElement(layout.elements[1].id);
        OrderLabelCanvasElementController box;
        box.setModel(m_model.get());
        box.setElementId(id);
        QSignalSpy writes(m_model.get(), &OrderLabelEditorModel::layoutChanged);
        box.moveChanged(dx, 0);
        QCOMPARE(box.dragging(), drags);
        if (drags) {
            QVERIFY(box.selected());
            QVERIFY(!m_model->inspectingElementID());
            // Moving on to 24 points changes just what the box shows; the layout stays untouched
            // until the release.
            box.moveChanged(dx + 20, 0);
            QVERIFY(box.shownX() > 0);
        }
        QCOMPARE(writes.count(), 0);
        // The release comes back at dx, not dx + 20. The stored position must follow from the
        // release's own offset: 24 points would have given 7600 instead of 2300.
        box.moveEnded(drags ? dx : dx, 0);
        // One gesture makes one layout change, however many moves it had, and a click makes none.
        QCOMPARE(writes.count(), drags ? 1 : 0);
        QCOMPARE(m_model->element(id)->xUm, x);
        QCOMPARE(box.presented(), !drags);
        QVERIFY(!box.dragging());
    }

    void handlesResizeOnReleaseOnly()
    {
        OrderLabelLayout layout = pageWith(100000, 150000, 1);
        layout.elements[0].xUm = 10000;
        layout.elements[0].yUm = 10000;
        layout.elements[0].widthUm = 30000;
        layout.elements[0].heightUm = 10000;
        m_model->setLayout(layout);
        const QString id = layout.elements[0].id;
        OrderLabelCanvasElementController box;
        box.setModel(m_model.get());
        box.setElementId(id);
        QCOMPARE(OrderLabelCanvasElementController::handles().size(), 8);
        QSignalSpy writes(m_model.get(), &OrderLabelEditorModel::layoutChanged);
        // 37.795 points are 10 mm. Offsets are measured from the press and are not added up: after
        // 10 mm and then 20 mm the width is 30 + 20 = 50 mm, not 60.
        box.resizeChanged(QStringLiteral("right"), 37.795275590551185, 0);
        box.resizeChanged(QStringLiteral("right"), 2 * 37.795275590551185, 0);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(qRound(box.shownWidth()), qRound(50 * OrderLabelEditorScreen::pointsPerMillimetre));
        box.resizeEnded(QStringLiteral("right"), 2 * 37.795275590551185, 0);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(m_model->element(id)->widthUm, 50000);
        // A release without a drag calls nothing.
        box.resizeEnded(QStringLiteral("left"), 0, 0);
        QCOMPARE(writes.count(), 1);
    }

    // ---- Element inspector ----------------------------------------------------------------------

    void textSourceSwitchesEditorAndPrefix()
    {
        OrderLabelLayout layout = pageWith(100000, 150000, 0);
        OrderLabelElement text = elementOf(OrderLabelElementKind::TEXT, 0, 0, 40000, 10000);
        text.source = OrderLabelField::STATIC;
        text.text = QStringLiteral("你好");
        layout.elements.append(text);
        m_model->setLayout(layout);
        m_model->inspectElement(text.id);
        OrderLabelElementInspectorModel inspector;
        inspector.setModel(m_model.get());
        inspector.setElementId(text.id);
        QVERIFY(inspector.values().value(QStringLiteral("isLiteral")).toBool());
        // The picker works with positions in the list of all fields, so the index is looked up.
        // Position 0 is the literal text entry.
        const int orderIndex = int(allOrderLabelFields().indexOf(OrderLabelField::ORDER_ID));
        inspector.set(QStringLiteral("source"), orderIndex);
        QVERIFY(!inspector.values().value(QStringLiteral("isLiteral")).toBool());
        QCOMPARE(inspector.values().value(QStringLiteral("sourceCaption")).toString(), QStringLiteral("内容：订单号"));
        // Choosing an order field empties the literal text but leaves it set, which the comparison
        // with a filled optional tells from a missing one. Going back to literal text therefore
        // starts with an empty editor, not the old words.
        QCOMPARE(m_model->element(text.id)->text, std::optional<QString>(QString()));
        inspector.set(QStringLiteral("source"), 0);
        QVERIFY(inspector.values().value(QStringLiteral("isLiteral")).toBool());
        QCOMPARE(inspector.values().value(QStringLiteral("text")).toString(), QString());
        // Without a source: the bare caption, and the picker on the literal entry.
        OrderLabelElement bare = *m_model->element(text.id);
        bare.source.reset();
        // The element above is a copy, so removing its source takes effect only through this call.
        // The inspector then shows the change without being given the id again.
        m_model->updateElement(text.id, bare);
        QCOMPARE(inspector.values().value(QStringLiteral("sourceCaption")).toString(), QStringLiteral("内容：订单字段"));
        QCOMPARE(inspector.values().value(QStringLiteral("sourceIndex")).toInt(), 0);
    }

    // An edit that would pass a field's limit keeps the merchant's text whole: a keystroke is
    // refused wherever the caret stands, a paste keeps the head of it that fits, where it was
    // put; characters are counted as a reader counts them. Limit 5 here.
    void anEditPastTheLimitKeepsTheMerchantsText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("keptCaret");
        QTest::newRow("typed at the end") << "abcde" << "abcdex" << 6 << "abcde" << 5;
        QTest::newRow("typed in the middle") << "abcde" << "abxcde" << 3 << "abcde" << 2;
        // The two texts alone cannot tell which letter is new. The caret after the edit places it
        // at the start, so the caret goes back to 0 and not to 5.
        QTest::newRow("a repeated letter at the start") << "aaaaa" << "aaaaaa" << 1 << "aaaaa" << 0;
        QTest::newRow("typed over a selection") << "abcde" << "abxde" << 3 << "abxde" << 3;
        // Replacing c leaves four letters and room for one more, so x stays and y is dropped. The
        // caret ends behind the part that was kept.
        QTest::newRow("two pasted over one") << "abcde" << "abxyde" << 4 << "abxde" << 3;
        // a and bc take three of the five places, so the paste keeps xy and loses zw; the text
        // after the caret is not cut.
        QTest::newRow("pasted in the middle") << "abc" << "axyzwbc" << 5 << "axybc" << 3;
        // A flag is one character to a reader but four UTF-16 units, and the caret counts units.
        // One flag fits as the fifth character, leaving the caret at 4 + 4 = 8.
        QTest::newRow("flags pasted at the end") << "abcd" << "abcd🇸🇬🇹🇭" << 12 << "abcd🇸🇬" << 8;
        // Six units but still five characters, because the combining accent belongs to the e. The
        // edit passes unchanged.
        QTest::newRow("an accent joins its letter") << "abcde" << "abcde\u0301" << 6 << "abcde\u0301" << 6;
        // With the caret at 0 there is no text before it to mark as inserted, yet the first five
        // letters are still kept.
        QTest::newRow("the whole text replaced") << "ab" << "xyzwvu" << 0 << "xyzwv" << 0;
    }
    void anEditPastTheLimitKeepsTheMerchantsText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, caret);
        QFETCH(QString, kept);
        QFETCH(int, keptCaret);
        const auto edit = OrderLabelElementInspectorModel::keptEdit(before, after, caret, 5);
        QCOMPARE(edit.text, kept);
        QCOMPARE(edit.caret, qsizetype(keptCaret));
    }

    void tableColumnsShareTheWidth_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<QList<qint64>>("widths");
        QTest::newRow("60000") << qint64(60000) << QList<qint64>{20000, 20000, 20000};
        QTest::newRow("60001: the last takes the rest") << qint64(60001) << QList<qint64>{20000, 20000, 20001};
    }
    void tableColumnsShareTheWidth()
    {
        QFETCH(qint64, width);
        QFETCH(QList<qint64>, widths);
        // The table starts with two columns of 30000, or 30000 and 30001. Switching on a third one
        // divides the whole width anew instead of taking it from a neighbour.
        OrderLabelInspectorRig rig = inspect(tableOf(width, {"PRODUCT_NAME", "QUANTITY"}));
        rig.inspector->setColumnEnabled(QStringLiteral("SPEC"), true);
        const OrderLabelElement e = *m_model->element(rig.id);
        QCOMPARE(columnWidths(e), widths);
        // The new column goes to the end and gets its title in the current language, here Chinese.
        QCOMPARE(e.table->columns.last().title, QStringLiteral("规格"));
    }

    void theLastColumnStays()
    {
        OrderLabelInspectorRig rig = inspect(tableOf(60000, {"PRODUCT_NAME"}));
        const QVariantMap option = rig.inspector->columnOptions().first().toMap();
        QVERIFY(option.value(QStringLiteral("on")).toBool());
        QVERIFY(!option.value(QStringLiteral("enabled")).toBool());
        QVERIFY(!rig.inspector->columns().first().toMap().value(QStringLiteral("adjustable")).toBool());
        // This bypasses the disabled option and calls the inspector directly, which has to refuse
        // as well, so a table keeps at least one column.
        rig.inspector->setColumnEnabled(QStringLiteral("PRODUCT_NAME"), false);
        QCOMPARE(m_model->element(rig.id)->table->columns.size(), 1);
    }

    void sliderKeepsTheOthersInProportion()
    {
        OrderLabelElement table = tableOf(60000, {"PRODUCT_NAME", "SPEC", "QUANTITY"});
        OrderLabelInspectorRig rig = inspect(table);
        rig.inspector->setColumnPercentage(QStringLiteral("PRODUCT_NAME"), 100);
        // The three columns start at 20000 each. Asking for 100% still leaves the others 3400
        // each, equal as before, and the sum stays 60000. The first then holds 53200 / 60000 =
        // 88.7%, shown as 89%. The extra parentheses stop the macro from splitting the list at its
        // commas.
        QCOMPARE(columnWidths(*m_model->element(rig.id)), (QList<qint64>{53200, 3400, 3400}));
        QCOMPARE(rig.inspector->columns().first().toMap().value(QStringLiteral("percentText")).toString(), QStringLiteral("89%"));
        // A value that is not a number leaves all the widths as they are.
        rig.inspector->setColumnPercentage(QStringLiteral("PRODUCT_NAME"), qQNaN());
        QCOMPARE(columnWidths(*m_model->element(rig.id)), (QList<qint64>{53200, 3400, 3400}));
    }

    void aMissingTableShowsFallbacksAndTakesNothing()
    {
        OrderLabelElement table = elementOf(OrderLabelElementKind::ITEM_TABLE, 0, 0, 60000, 30000);
        table.table.reset();
        OrderLabelInspectorRig rig = inspect(table);
        const QVariantMap values = rig.inspector->values();
        QVERIFY(values.value(QStringLiteral("showHeader")).toBool());
        QCOMPARE(values.value(QStringLiteral("tableFontSizeUm")).toLongLong(), 3000);
        QCOMPARE(values.value(QStringLiteral("headerFontSizeUm")).toLongLong(), 3000);
        // The height depends on the element's kind, so it is the table's 500 even though there is
        // no table.
        QCOMPARE(values.value(QStringLiteral("popoverHeight")).toInt(), 500);
        QVERIFY(rig.inspector->columns().isEmpty());
        QSignalSpy writes(m_model.get(), &OrderLabelEditorModel::layoutChanged);
        rig.inspector->set(QStringLiteral("showHeader"), false);
        rig.inspector->set(QStringLiteral("tableFontSizeUm"), 5000);
        rig.inspector->setColumnEnabled(QStringLiteral("SPEC"), true);
        // None of the three edits may create a table as a side effect; the element stays without
        // one and no layout change is signalled.
        QCOMPARE(writes.count(), 0);
        QVERIFY(!m_model->element(rig.id)->table);
    }

    void kindsShowTheirOwnControls_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("heightEnabled");
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<int>("height");
        QTest::newRow("qr") << int(OrderLabelElementKind::QR_CODE) << false << false << 390;
        QTest::newRow("barcode") << int(OrderLabelElementKind::BARCODE) << true << false << 390;
        QTest::newRow("line") << int(OrderLabelElementKind::LINE) << true << true << 390;
        QTest::newRow("table") << int(OrderLabelElementKind::ITEM_TABLE) << true << true << 500;
    }
    void kindsShowTheirOwnControls()
    {
        QFETCH(int, kind);
        QFETCH(bool, heightEnabled);
        QFETCH(bool, mirror);
        QFETCH(int, height);
        OrderLabelElement e = elementOf(OrderLabelElementKind(kind), 0, 0, 40000, 20000);
        // Without a border width the inspector shows a fallback, which is the 200 checked below
        // for all the kinds.
        e.borderWidthUm.reset();
        OrderLabelInspectorRig rig = inspect(e);
        const QVariantMap values = rig.inspector->values();
        QCOMPARE(values.value(QStringLiteral("heightEnabled")).toBool(), heightEnabled);
        QCOMPARE(values.value(QStringLiteral("showsMirror")).toBool(), mirror);
        QCOMPARE(values.value(QStringLiteral("popoverHeight")).toInt(), height);
        QCOMPARE(values.value(QStringLiteral("borderWidthUm")).toLongLong(), 200);
        const qint64 before = m_model->element(rig.id)->heightUm;
        // Set directly, past any disabled control: for the QR code the inspector itself drops the
        // new height, for the other kinds it is stored.
        rig.inspector->set(QStringLiteral("heightUm"), 12345);
        QCOMPARE(m_model->element(rig.id)->heightUm, heightEnabled ? 12345 : before);
    }

    void anOutdatedInspectorWritesNothing()
    {
        OrderLabelLayout layout = pageWith(100000, 150000, 2);
        m_model->setLayout(layout);
        m_model->inspectElement(layout.elements[0].id);
        OrderLabelElementInspectorModel inspector;
        inspector.setModel(m_model.get());
        inspector.setElementId(layout.elements[0].id);
        // The model now inspects the second element while this inspector still holds the first
        // one's id. Edits pass only when the two agree, so the 7000 below is dropped and x stays
        // 0.
        m_model->inspectElement(layout.elements[1].id);
        inspector.set(QStringLiteral("xUm"), 7000);
        QCOMPARE(m_model->element(layout.elements[0].id)->xUm, 0);
        // The remove button still removes its own element, by id.
        inspector.remove();
        QVERIFY(!m_model->element(layout.elements[0].id));
        QVERIFY(m_model->element(layout.elements[1].id));
    }

    // ---- Popover dismissal ----------------------------------------------------------------------

    void popoverDismissal()
    {
        QQuickWindow window;
        window.resize(400, 300);
        // The items are declared after their window so that they are destroyed first. In the other
        // order the window would delete these stack objects as its children.
        QQuickItem popup(window.contentItem());
        popup.setPosition({200, 50});
        popup.setSize({150, 150});
        QQuickItem target(window.contentItem());
        target.setSize({100, 100});
        // An item that accepts no mouse button is not given presses, and the press counter further
        // down would stay at 0.
        target.setAcceptedMouseButtons(Qt::LeftButton);
        QQuickWindow other;
        other.resize(100, 100);
        window.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        OrderLabelPopoverDismisser dismisser;
        dismisser.setWindow(&window);
        dismisser.setPopupItem(&popup);
        QSignalSpy dismissed(&dismisser, &OrderLabelPopoverDismisser::dismissRequested);
        // Inactive: nothing is watched.
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 0);
        dismisser.setActive(true);
        QVERIFY(dismisser.isWatching());

        // Escape in the window closes it and goes no further.
        EscapeCounter escapes;
        // Of the filters on one object, the one installed last runs first. A count of 0 therefore
        // means that the key was stopped before it reached the window at all.
        window.installEventFilter(&escapes);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(escapes.seen, 0);
        // Escape in another window neither closes it nor is swallowed.
        other.installEventFilter(&escapes);
        QTest::keyClick(&other, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 1);
        // The same counter sits on both windows. It was still 0 after the first Escape, so this 1
        // came from the other window.
        QCOMPARE(escapes.seen, 1);
        // A press inside the popover keeps it; one elsewhere closes it and still arrives.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(250, 100));
        // The popover covers x 200 to 350 and y 50 to 200, so the click at (250, 100) falls inside
        // it.
        QCOMPARE(dismissed.count(), 1);
        PressCounter presses;
        // The target covers 0 to 100 both ways, so the click at (50, 50) is outside the popover
        // and on the target. Unlike Escape, this press has to close the popover and still get
        // through.
        target.installEventFilter(&presses);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(dismissed.count(), 2);
        QCOMPARE(presses.seen, 1);
        // The same local position just closed the popover in its own window; in another window it
        // must not.
        QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(dismissed.count(), 2);
        // The application going inactive closes it.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        // The signal is emitted by hand, so the test does not depend on the desktop really taking
        // the focus away.
        QCOMPARE(dismissed.count(), 3);
        // After this neither the signal nor Escape may raise the count, though the window and
        // popup are still set.
        dismisser.setActive(false);
        QVERIFY(!dismisser.isWatching());
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 3);
    }

private:
    struct EscapeCounter : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The type is checked first because the cast is valid for key events alone. Counting
            // presses makes one keyClick() count once, as its release is left out.
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                ++seen;
            return false;
        }
    };
    struct PressCounter : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++seen;
            // Returning false lets the event travel on, so counting does not alter what is being
            // tested.
            return false;
        }
    };
    // The inspector sits behind a pointer because a QObject can be neither copied nor moved, while
    // the rig is returned by value.
    struct OrderLabelInspectorRig {
        QString id;
        std::unique_ptr<OrderLabelElementInspectorModel> inspector;
    };

    // Replaces the whole layout with a page holding just this element. The model has to inspect
    // the same id that the inspector is given, otherwise its edits would be dropped as outdated.
    OrderLabelInspectorRig inspect(const OrderLabelElement &element)
    {
        OrderLabelLayout layout = pageWith(100000, 150000, 0);
        layout.elements.append(element);
        m_model->setLayout(layout);
        m_model->inspectElement(element.id);
        OrderLabelInspectorRig rig{element.id, std::make_unique<OrderLabelElementInspectorModel>()};
        rig.inspector->setModel(m_model.get());
        rig.inspector->setElementId(element.id);
        return rig;
    }

    // A test print held at the printer double keeps the model busy.
    void makeBusy()
    {
        m_backend.state() = FakeBackend::defaultFixture();
        waitForTask(m_model->activateManagement(kUser, signedInClient(m_backend)));
        // The device has to be in the double's listing before the refresh, since selecting and
        // connecting use its id afterwards.
        m_printers->listing.devices = {usbDevice(QStringLiteral("usb:1"), QStringLiteral("One"))};
        waitForTask(m_model->refreshPrinters());
        m_model->setSelectedPrinterID(QStringLiteral("usb:1"));
        waitForTask(m_model->connectPrinter());
        QVERIFY(!m_model->connectedPrinterID().isEmpty());
        // Set after connecting, so that it is the test print that gets held.
        m_printers->holdSubmission = true;
        // The task is kept in a member because the print is still running when this function
        // returns.
        m_printing.emplace(m_model->testPrint());
        QTRY_VERIFY(m_model->isBusy());
    }
    void finishBusy()
    {
        // The hold has to be lifted before waiting, or the wait would be for a print that cannot
        // finish. Needs a preceding makeBusy(), as the optional is read without a check.
        m_printers->release();
        waitForTask(std::move(*m_printing));
        // Moving the task out leaves the optional filled with an empty shell, so it is cleared
        // explicitly.
        m_printing.reset();
    }

    QTemporaryDir m_home;
    // Started once and shared by the tests, so its state carries over; a test that needs
    // particular data puts it there itself.
    FakeBackend m_backend;
    std::unique_ptr<PrinterDoubles> m_printers;
    std::unique_ptr<CountingShopSessions> m_sessions;
    std::unique_ptr<OrderLabelEditorModel> m_model;
    std::unique_ptr<OrderLabelEditorScreen> m_screen;
    // Holds a value just between makeBusy() and finishBusy().
    std::optional<QCoro::Task<void>> m_printing;
};

NIMBREL_TEST_MAIN(TestOrderLabelScreen)

} // namespace tst_orderlabelscreen

#include "tst_orderlabelscreen.moc"
