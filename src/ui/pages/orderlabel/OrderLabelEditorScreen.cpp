/*
 * Feeds the order label editor's QML views from OrderLabelEditorModel and sends the user's actions
 * back to it. The screen forwards the model's signals as its own, and its getters then read the
 * model afresh instead of keeping copies. The canvas element controllers read the same model, each
 * by one element id, and add a drag still in progress through their own interaction object.
 * Actions that would drop an unsaved draft go through requestLeave(), while the network and
 * printer ones start a model coroutine and return without waiting. With no model set, getters give
 * defaults and actions do nothing.
 */
#include "OrderLabelEditorScreen.h"

#include "OrderLabelThumbnail.h"
#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "app/AppToastCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/TextInk.h"
#include "platform/TypedNumber.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

// Texts are kept in their source language and go through L10n::tr() when a getter is read, so a
// language change needs only a new read. "{0}" marks where AppText::fill() puts the value. The
// delete and connect questions are handed to the confirmation center as they stand here, with only
// their placeholder filled.
const QString OrderLabelEditorScreen::newTemplateName = QStringLiteral("新建订单模板");
const QString OrderLabelEditorScreen::deleteTitle = QStringLiteral("删除订单模板");
const QString OrderLabelEditorScreen::deleteMessagePattern = QStringLiteral("删除“{0}”后，使用它的店铺需要重新选择模板。");
const QString OrderLabelEditorScreen::deleteConfirm = QStringLiteral("删除");
const QString OrderLabelEditorScreen::deleteIcon = QStringLiteral("exclamationmark");
const QString OrderLabelEditorScreen::noPrinterEntry = QStringLiteral("未发现 USB 打印机");
const QString OrderLabelEditorScreen::connectedNotePattern = QStringLiteral("当前连接：{0}");
const QString OrderLabelEditorScreen::connectOfferTitle = QStringLiteral("连接这台打印机？");
const QString OrderLabelEditorScreen::connectOfferPattern = QStringLiteral("“{0}”尚未连接。连接后，测试打印将发送到这台打印机。");
const QString OrderLabelEditorScreen::connectOfferConfirm = QStringLiteral("连接");
const QString OrderLabelEditorScreen::sampleCaptionPattern = QStringLiteral("使用示例订单 · {0} DPI");
const QString OrderLabelEditorScreen::libraryHelpPattern = QStringLiteral("拖到画布放置{0}，或点击添加");

namespace {
// Pairs the text a choice shows with the value it stands for. The value keeps its type, an int for
// DPI and rotation and a string for the instruction, to match what the choose methods take.
QVariantMap option(const QString &label, const QVariant &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// One row per library item for the palette. The id is what addItem() searches for on a click, and
// the payload is the text a drag carries to drop(). The help text is filled before it is
// translated, so the look-up sees the whole sentence with the item's title in it.
QVariantList libraryRows(const QList<OrderLabelLibraryItem> &items)
{
    QVariantList rows;
    for (const OrderLabelLibraryItem &item : items)
        rows.append(QVariantMap{{QStringLiteral("id"), item.id()},
                                {QStringLiteral("title"), item.title()},
                                {QStringLiteral("icon"), item.icon()},
                                {QStringLiteral("payload"), item.dragPayload()},
                                {QStringLiteral("help"), L10n::tr(AppText::fill(OrderLabelEditorScreen::libraryHelpPattern, {item.title()}))}});
    return rows;
}
} // namespace

// ---- Element list --------------------------------------------------------------------------------

int OrderLabelCanvasElementList::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of its own rows, and Qt expects a list model to
    // report no children there.
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant OrderLabelCanvasElementList::data(const QModelIndex &index, int role) const
{
    // A view may still ask with an index taken before the list became shorter, so the row is
    // checked against the present ids.
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const QString &id = m_ids[index.row()];
    switch (role) {
    case idRole: return id;
    case hasIssueRole: return m_issues.contains(id);
    case orderRole: return index.row();
    default: return {};
    }
}

QHash<int, QByteArray> OrderLabelCanvasElementList::roleNames() const
{
    return {{idRole, "elementId"}, {hasIssueRole, "hasIssue"}, {orderRole, "order"}};
}

// Brings the rows in line with the layout at the least cost to the views. A reset makes them
// rebuild their delegates, so it happens only when the ids or their order differ. Moving or
// resizing an element leaves the ids alone, and its delegate, with any drag it is handling, lives
// on.
void OrderLabelCanvasElementList::update(const OrderLabelLayout &layout)
{
    QStringList ids;
    ids.reserve(layout.elements.size());
    for (const OrderLabelElement &e : layout.elements)
        ids.append(e.id);
    const QSet<QString> issues = layout.editorIssueElementIDs();
    if (ids != m_ids) {
        // Ids and issue flags change together inside the reset, so a view that reads on
        // endResetModel() does not meet new ids with old flags.
        beginResetModel();
        m_ids = ids;
        m_issues = issues;
        endResetModel();
        return;
    }
    if (issues != m_issues) {
        m_issues = issues;
        // Without rows the last index would be row -1, so there is nothing to announce. Otherwise
        // the whole range is reported, with only the issue role named, since the ids are known to
        // be equal here.
        if (!m_ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), {hasIssueRole});
    }
}

// ---- Screen ----------------------------------------------------------------------------------------

OrderLabelEditorScreen::OrderLabelEditorScreen(QObject *parent) : QObject(parent)
{
    // The preview's sample texts and the screen's own texts follow the language; the notification
    // comes once the new language is in effect for look-ups.
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, this, [this](const QVariant &) {
        if (m_model) {
            m_model->refreshPreview();
            Q_EMIT m_model->draftChanged(); // a new draft's name is shown in the language
        }
        // Sent even without a model, because toolbarName() and sampleCaption() have translated
        // fallback texts too.
        Q_EMIT textsChanged();
        // printerEntries() puts the translated "no printer" entry into the list itself, so the
        // printers have to be read again as well.
        Q_EMIT printersChanged();
    });
}

// Moves the screen from one model to another, or to none. The order matters: the old connections
// go first, then the pointer changes, then the new connections and the element list are set up,
// and only then are the views told to read again.
void OrderLabelEditorScreen::setModel(OrderLabelEditorModel *model)
{
    if (m_model == model)
        return;
    // These must be cut before m_model changes. The layoutChanged handler below reads m_model and
    // not the sender, so a connection left over from the earlier model would act on the new one,
    // or on null.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_model = model;
    if (model) {
        using M = OrderLabelEditorModel;
        // One model signal often feeds several screen signals, because the getters mix sources.
        // The preview's DPI depends on the output and the printer, so printersChanged also sends
        // outputChanged and textsChanged. The loading flag is read by showsEmptyList() and
        // canTestPrint(), so activityChanged reaches both the cards and the printers. A getter
        // that starts to read something new needs its signal added here.
        m_connections << connect(model, &M::templatesChanged, this, &OrderLabelEditorScreen::cardsChanged)
                      << connect(model, &M::draftChanged, this, &OrderLabelEditorScreen::cardsChanged)
                      << connect(model, &M::activityChanged, this, &OrderLabelEditorScreen::cardsChanged)
                      << connect(model, &M::draftChanged, this, &OrderLabelEditorScreen::textsChanged)
                      << connect(model, &M::previewChanged, this, &OrderLabelEditorScreen::textsChanged)
                      << connect(model, &M::previewChanged, this, &OrderLabelEditorScreen::previewChanged)
                      << connect(model, &M::outputChanged, this, &OrderLabelEditorScreen::outputChanged)
                      << connect(model, &M::outputChanged, this, &OrderLabelEditorScreen::cardsChanged)
                      << connect(model, &M::outputChanged, this, &OrderLabelEditorScreen::textsChanged)
                      << connect(model, &M::printersChanged, this, &OrderLabelEditorScreen::printersChanged)
                      << connect(model, &M::printersChanged, this, &OrderLabelEditorScreen::outputChanged)
                      << connect(model, &M::printersChanged, this, &OrderLabelEditorScreen::cardsChanged)
                      << connect(model, &M::printersChanged, this, &OrderLabelEditorScreen::textsChanged)
                      << connect(model, &M::activityChanged, this, &OrderLabelEditorScreen::printersChanged)
                      << connect(model, &M::layoutChanged, this, [this] {
                             // The rows are updated before the screen's own signal goes out, so
                             // whoever reacts to it finds a list that matches the layout.
                             m_elements.update(m_model->layout());
                             Q_EMIT layoutChanged();
                         });
        // The model may have held its layout since before it was connected, and no signal is due
        // for that, so the list is filled here once.
        m_elements.update(model->layout());
    } else {
        m_elements.update({});
    }
    // Every getter may answer differently with another model, or fall back to its default with
    // none, so all the signals are sent.
    Q_EMIT modelChanged();
    Q_EMIT cardsChanged();
    Q_EMIT textsChanged();
    Q_EMIT outputChanged();
    Q_EMIT layoutChanged();
    Q_EMIT previewChanged();
    Q_EMIT printersChanged();
}

// Empty when the stored layout can't be read. The integer division keeps whole millimetres only: a
// side of 100,500 µm shows as 100.
QString OrderLabelEditorScreen::sizeLine(const OrderLabelTemplate &stored)
{
    const std::optional<OrderLabelLayout> layout = stored.layout();
    if (!layout)
        return {};
    return QString::number(layout->widthUm / 1000) + QStringLiteral(" × ") + QString::number(layout->heightUm / 1000)
           + QStringLiteral(" mm");
}

// Builds the cards anew on each read, in the model's order. editingIDText() gives an empty string
// when no stored template is being edited, so the "editing" flag also asks whether there is an id
// at all; comparing the texts alone would mark a template with an empty id.
QVariantList OrderLabelEditorScreen::templateCards() const
{
    QVariantList cards;
    if (!m_model)
        return cards;
    const QString editing = m_model->editingIDText();
    for (const OrderLabelTemplate &t : m_model->templates())
        cards.append(QVariantMap{{QStringLiteral("id"), t.id},
                                 {QStringLiteral("name"), t.templateName},
                                 {QStringLiteral("revision"), t.revision},
                                 {QStringLiteral("templateLayout"), t.templateLayout},
                                 {QStringLiteral("sizeLine"), sizeLine(t)},
                                 {QStringLiteral("editing"), m_model->editingID().has_value() && t.id == editing}});
    return cards;
}

QString OrderLabelEditorScreen::countText() const
{
    return u'(' + QString::number(m_model ? m_model->templates().size() : 0) + u')';
}

// Waits for loading to end, so the empty notice does not appear while the list is still being
// read.
bool OrderLabelEditorScreen::showsEmptyList() const
{
    return m_model && m_model->templates().isEmpty() && !m_model->isLoading();
}

// An emptied name would leave the toolbar blank, so a fallback is shown. The model's own name is
// not changed by this.
QString OrderLabelEditorScreen::toolbarName() const
{
    const QString name = m_model ? m_model->name() : QString();
    return L10n::tr(name.isEmpty() ? newTemplateName : name);
}

// A preview error takes the place of the warnings; otherwise each warning is translated on its own
// and gets its own line. messageIsError() tests the same error, so the text and its styling agree.
QString OrderLabelEditorScreen::messageText() const
{
    if (!m_model)
        return {};
    if (const auto error = m_model->previewError())
        return L10n::tr(*error); // the renderer's check, in the language shown
    QStringList lines;
    for (const QString &warning : m_model->warnings())
        lines.append(L10n::tr(warning));
    return lines.join(u'\n');
}

bool OrderLabelEditorScreen::messageIsError() const { return m_model && m_model->previewError().has_value(); }

// The resolution the preview is made for, worked out from the output preference together with the
// model's printer. It can differ from dpi(), which is the stored choice alone, so captions about
// the preview use this one.
int OrderLabelEditorScreen::previewDpi() const
{
    if (!m_model)
        return int(OrderLabelOutputPreference::defaultDpi);
    return int(m_model->output().previewProfile(m_model->printer()).dpi);
}

QString OrderLabelEditorScreen::outputLine() const
{
    return QString::number(previewDpi()) + QStringLiteral(" DPI · ") + instruction();
}

// Translated before it is filled, so one translation of the pattern serves every DPI value.
QString OrderLabelEditorScreen::sampleCaption() const
{
    return AppText::fill(L10n::tr(sampleCaptionPattern), {QString::number(previewDpi())});
}

// The stored choice, for the DPI selector; the preview's resolution comes from previewDpi().
int OrderLabelEditorScreen::dpi() const
{
    return m_model ? int(m_model->output().dpi) : int(OrderLabelOutputPreference::defaultDpi);
}

QString OrderLabelEditorScreen::instruction() const
{
    return m_model ? m_model->output().instruction : OrderLabelOutputPreference::defaultInstruction;
}

int OrderLabelEditorScreen::rotation() const { return m_model ? int(m_model->output().rotation) : 0; }

// Converts micrometres to millimetres and then to canvas points. Each side is at least one point,
// so the 0 × 0 page read without a model still gives a canvas with an area.
QSizeF OrderLabelEditorScreen::canvasSize(qint64 widthUm, qint64 heightUm)
{
    return {std::max(double(widthUm) / 1000.0 * pointsPerMillimetre, 1.0),
            std::max(double(heightUm) / 1000.0 * pointsPerMillimetre, 1.0)};
}

double OrderLabelEditorScreen::canvasWidth() const { return canvasSize(widthUm(), heightUm()).width(); }
double OrderLabelEditorScreen::canvasHeight() const { return canvasSize(widthUm(), heightUm()).height(); }
qint64 OrderLabelEditorScreen::widthUm() const { return m_model ? m_model->layout().widthUm : 0; }
qint64 OrderLabelEditorScreen::heightUm() const { return m_model ? m_model->layout().heightUm : 0; }

// Positions of the grid lines along one side, from 0 up to and including the far edge when the
// length is an exact multiple of the step. A length of 2.5 steps gives 0, 1 and 2 steps; a length
// of 2 steps gives the same three, the last one on the edge. A negative length gives none.
// Infinity is turned away first, as it would run to the bound and return 4,097 lines.
QVariantList OrderLabelEditorScreen::gridLines(double length)
{
    QVariantList lines;
    if (!std::isfinite(length))
        return lines;
    // A page is at most 300 mm: 61 lines; the bound keeps a stray length from looping long.
    for (int k = 0; k <= 4096; ++k) {
        // Multiplied out from k each time and not added up, so rounding errors don't build up
        // along the page.
        const double x = k * gridStep;
        if (x < length)
            lines.append(x);
        else {
            if (x == length)
                lines.append(x);
            break;
        }
    }
    return lines;
}

QImage OrderLabelEditorScreen::previewImage() const { return m_model ? m_model->previewImage() : QImage(); }

QVariantList OrderLabelEditorScreen::libraryFields() const { return libraryRows(OrderLabelLibraryItem::fields()); }

QVariantList OrderLabelEditorScreen::libraryComponents() const
{
    return libraryRows(OrderLabelLibraryItem::components());
}

// Always returns at least one entry, so the selector has something to show. The placeholder
// carries an empty id, which choosePrinter() takes without offering a connection and for which
// canConnect() is false.
QVariantList OrderLabelEditorScreen::printerEntries() const
{
    QVariantList entries;
    if (!m_model || m_model->printers().isEmpty()) {
        entries.append(QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), L10n::tr(noPrinterEntry)}});
        return entries;
    }
    for (const PrinterDevice &d : m_model->printers())
        entries.append(QVariantMap{{QStringLiteral("id"), d.id}, {QStringLiteral("name"), d.name}});
    return entries;
}

// True only when the picked printer is the connected one. hasConnection() comes first because two
// empty ids would otherwise count as equal, and it also rules out a missing model before the
// pointer is used.
bool OrderLabelEditorScreen::isConnected() const
{
    return hasConnection() && m_model->connectedPrinterID() == m_model->selectedPrinterID();
}

bool OrderLabelEditorScreen::hasConnection() const { return m_model && !m_model->connectedPrinterID().isEmpty(); }

// Speaks up only when the connected printer is not the picked one, the case in which the selector
// alone would mislead. If the connected printer is not in the present list, its id is shown in
// place of a name.
QString OrderLabelEditorScreen::connectedNote() const
{
    if (!hasConnection() || isConnected())
        return {};
    QString name = m_model->connectedPrinterID();
    for (const PrinterDevice &d : m_model->printers()) {
        if (d.id == m_model->connectedPrinterID())
            name = d.name;
    }
    return L10n::tr(AppText::fill(connectedNotePattern, {name}));
}
// The picked printer already connected offers only the disconnect beside it.
bool OrderLabelEditorScreen::canConnect() const
{
    return m_model && !m_model->selectedPrinterID().isEmpty() && !isConnected();
}
// isConnected() is false without a model, so the pointer is read only when there is one.
bool OrderLabelEditorScreen::canTestPrint() const { return isConnected() && !m_model->isLoading(); }

// The values reach the output preference unchanged through chooseDpi(), so what is listed here is
// what can be picked.
QVariantList OrderLabelEditorScreen::dpiOptions()
{
    return {option(QStringLiteral("203"), 203), option(QStringLiteral("200"), 200), option(QStringLiteral("300"), 300),
            option(QStringLiteral("600"), 600)};
}

QVariantList OrderLabelEditorScreen::instructionOptions()
{
    return {option(QStringLiteral("TSPL"), QStringLiteral("TSPL")), option(QStringLiteral("CPCL"), QStringLiteral("CPCL")),
            option(QStringLiteral("ESC/POS"), QStringLiteral("ESC/POS"))};
}

// Both choices keep the label's width and height as they are; a quarter turn would swap them.
QVariantList OrderLabelEditorScreen::rotationOptions()
{
    return {option(QStringLiteral("0°"), 0), option(QStringLiteral("180°"), 180)};
}

// Starts one of the model's coroutines from a plain call. A QCoro task begins running when it is
// called and goes on after its handle is dropped, so this returns at the first wait and the
// outcome shows through the model's signals. The lambdas passed in only return the model's task
// and capture nothing, so nothing of theirs has to outlive the call.
template <typename Operation>
void OrderLabelEditorScreen::start(Operation operation)
{
    if (!m_model)
        return;
    auto running = operation(*m_model);
    Q_UNUSED(running);
}

void OrderLabelEditorScreen::reload()
{
    start([](OrderLabelEditorModel &m) { return m.reload(); });
}

void OrderLabelEditorScreen::save()
{
    start([](OrderLabelEditorModel &m) { return m.save(); });
}

// Finds the template by id and opens it once requestLeave() lets the present draft go; an unknown
// id does nothing.
void OrderLabelEditorScreen::openTemplate(const QString &id)
{
    if (!m_model)
        return;
    for (const OrderLabelTemplate &t : m_model->templates()) {
        if (t.id != id)
            continue;
        // The action may run later, after a question to the user. It therefore holds its own copy
        // of the template, as the list may have been replaced by then, and a guarded pointer, as
        // the model may be gone.
        QPointer<OrderLabelEditorModel> model = m_model;
        m_model->requestLeave([model, t] {
            if (model)
                model->edit(t);
        });
        // Leaves the loop at once: the action may already have run, and the list should not be
        // walked any further after that.
        return;
    }
}

// Starts an empty draft, so it asks through requestLeave() first, as openTemplate() does. The
// flags are newDraft()'s copy and userInitiated, in that order.
void OrderLabelEditorScreen::newTemplate()
{
    if (!m_model)
        return;
    QPointer<OrderLabelEditorModel> model = m_model;
    m_model->requestLeave([model] {
        if (model)
            model->newDraft(false, true);
    });
}

// Calls newDraft() directly with copy set, without the requestLeave() step that newTemplate() has.
void OrderLabelEditorScreen::copyTemplate()
{
    if (m_model)
        m_model->newDraft(true, false);
}

// Deletes only after the user confirms. The question holds a copy of the template, so what is
// deleted is the one named in the message, with the revision it had when asked, even if the list
// is reloaded while the question is open.
void OrderLabelEditorScreen::askDelete(const QString &id)
{
    if (!m_model)
        return;
    for (const OrderLabelTemplate &t : m_model->templates()) {
        if (t.id != id)
            continue;
        QPointer<OrderLabelEditorModel> model = m_model;
        AppConfirmationCenter::shared().present(deleteTitle, AppText::fill(deleteMessagePattern, {t.templateName}),
                                                deleteConfirm, deleteIcon, AppConfirmationTone::destructive, [model, t] {
                                                    if (!model)
                                                        return;
                                                    auto deleting = model->deleteTemplate(t);
                                                    Q_UNUSED(deleting);
                                                });
        return;
    }
}

// The click counterpart of drop(): fields are searched before components, and no position is
// given, which leaves the placing to the model's add(). An id found in neither list is ignored.
void OrderLabelEditorScreen::addItem(const QString &itemId)
{
    if (!m_model)
        return;
    for (const auto *list : {&OrderLabelLibraryItem::fields(), &OrderLabelLibraryItem::components()})
        for (const OrderLabelLibraryItem &item : *list)
            if (item.id() == itemId) {
                m_model->add(item, std::nullopt);
                return;
            }
}

// Returns whether the drop was taken, so the view can refuse the drag. Only the first text counts,
// and nothing is accepted while the model is busy.
bool OrderLabelEditorScreen::drop(const QStringList &texts, double x, double y)
{
    if (!m_model || m_model->isBusy() || texts.isEmpty())
        return false;
    // Only the library's own items; the QR code is not one of them.
    const std::optional<OrderLabelLibraryItem> item = OrderLabelLibraryItem::decode(texts.first());
    if (!item)
        return false;
    // Text that decodes is not enough; the item must also be one the palette offers. The decoded
    // item is a new object, so it is compared by value and not by address.
    const bool offered = std::any_of(OrderLabelLibraryItem::fields().cbegin(), OrderLabelLibraryItem::fields().cend(),
                                     [&](const OrderLabelLibraryItem &i) { return i == *item; })
                         || std::any_of(OrderLabelLibraryItem::components().cbegin(),
                                        OrderLabelLibraryItem::components().cend(),
                                        [&](const OrderLabelLibraryItem &i) { return i == *item; });
    if (!offered)
        return false;
    m_model->add(*item, QPointF(x, y));
    return true;
}

void OrderLabelEditorScreen::paperClicked()
{
    if (!m_model)
        return;
    m_model->clearSelection();
}

// The script function is kept inside the action and called when requestLeave() runs it, so an
// unsaved draft can hold the window open. A value that can't be called is ignored before any
// question is asked.
void OrderLabelEditorScreen::requestClose(const QJSValue &close)
{
    if (!m_model || !close.isCallable())
        return;
    m_model->requestLeave([close]() mutable { close.call(); });
}

void OrderLabelEditorScreen::setName(const QString &name)
{
    if (m_model)
        m_model->setName(name);
}

// Changes one side of the page and keeps it within the allowed range whatever the caller sends:
// with the 5–300 mm limits, 350,000 µm becomes 300,000.
void OrderLabelEditorScreen::setPageSize(qint64 micrometres, bool width)
{
    if (!m_model)
        return;
    // Works on a copy of the whole layout, so the model gets the change through setLayout() like
    // any other edit. The conditional below yields the member itself and not its value, which is
    // why it can be assigned to.
    OrderLabelLayout layout = m_model->layout();
    (width ? layout.widthUm : layout.heightUm) =
        std::clamp<qint64>(micrometres, OrderLabelLayout::minSideUm, OrderLabelLayout::maxSideUm);
    m_model->setLayout(layout);
}

void OrderLabelEditorScreen::setPageWidth(qint64 micrometres) { setPageSize(micrometres, true); }
void OrderLabelEditorScreen::setPageHeight(qint64 micrometres) { setPageSize(micrometres, false); }

// The one way the choose methods alter the output: copy the preference, change a single field,
// hand the whole back. Fields that are not touched keep their values.
void OrderLabelEditorScreen::changeOutput(const std::function<void(OrderLabelOutputPreference &)> &change)
{
    if (!m_model)
        return;
    OrderLabelOutputPreference output = m_model->output();
    change(output);
    // Stored at once and previewed again by the model.
    m_model->setOutput(output);
}

void OrderLabelEditorScreen::chooseDpi(int dpi)
{
    changeOutput([dpi](OrderLabelOutputPreference &o) { o.dpi = dpi; });
}

void OrderLabelEditorScreen::chooseInstruction(const QString &instruction)
{
    changeOutput([instruction](OrderLabelOutputPreference &o) { o.instruction = instruction; });
}

void OrderLabelEditorScreen::chooseRotation(int rotation)
{
    changeOutput([rotation](OrderLabelOutputPreference &o) { o.rotation = rotation; });
}

// Records the pick first, so it stands even if the user declines to connect. The question follows
// only for a real printer that is not already connected; the empty id is the placeholder from
// printerEntries().
void OrderLabelEditorScreen::choosePrinter(const QString &id)
{
    if (!m_model)
        return;
    m_model->setSelectedPrinterID(id);
    if (id.isEmpty() || id == m_model->connectedPrinterID())
        return;
    // Picking a printer does not print to it until it is connected: offered at once.
    QString name = id;
    // The name is only for the question; the id stands in if the printer is not in the list.
    for (const PrinterDevice &d : m_model->printers()) {
        if (d.id == id)
            name = d.name;
    }
    QPointer<OrderLabelEditorModel> model = m_model;
    AppConfirmationCenter::shared().present(connectOfferTitle, AppText::fill(connectOfferPattern, {name}),
                                            connectOfferConfirm, QStringLiteral("printer"), AppConfirmationTone::primary,
                                            [model, id] {
                                                // Another printer may have been picked while the
                                                // question was open. connectPrinter() is given no
                                                // id, so without this check a yes to one printer
                                                // could connect a different one.
                                                if (model && model->selectedPrinterID() == id) {
                                                    auto connecting = model->connectPrinter();
                                                    Q_UNUSED(connecting);
                                                }
                                            });
}

void OrderLabelEditorScreen::refreshPrinters()
{
    start([](OrderLabelEditorModel &m) { return m.refreshPrinters(); });
}

void OrderLabelEditorScreen::connectPrinter()
{
    start([](OrderLabelEditorModel &m) { return m.connectPrinter(); });
}

void OrderLabelEditorScreen::disconnectPrinter()
{
    start([](OrderLabelEditorModel &m) { return m.disconnectPrinter(); });
}

void OrderLabelEditorScreen::testPrint()
{
    start([](OrderLabelEditorModel &m) { return m.testPrint(); });
}

// ---- Canvas element ------------------------------------------------------------------------------

OrderLabelCanvasElementController::OrderLabelCanvasElementController(QObject *parent) : QObject(parent) {}

// Swaps the model as the screen does, dropping the old connections first, but with one signal for
// all readings: any change makes the view read the whole element again.
void OrderLabelCanvasElementController::setModel(OrderLabelEditorModel *model)
{
    if (m_model == model)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_model = model;
    if (model) {
        using M = OrderLabelEditorModel;
        // The four signals share one signature, so they fit in one list. The layout drives the
        // box, the selection drives selected() and presented(), and the preview drives
        // showsTitle().
        for (auto signal : {&M::layoutChanged, &M::selectionChanged, &M::previewChanged, &M::outputChanged})
            m_connections << connect(model, signal, this, &OrderLabelCanvasElementController::changed);
    }
    Q_EMIT changed();
}

void OrderLabelCanvasElementController::setElementId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT changed();
}

// Looks the element up anew on each read, so no stale copy is drawn. It is empty without a model
// or once the element has been removed, and the geometry getters then return 0.
std::optional<OrderLabelElement> OrderLabelCanvasElementController::current() const
{
    return m_model ? m_model->element(m_id) : std::nullopt;
}

namespace {
// Turns stored micrometres into canvas points: 10,000 µm (10 mm) becomes about 37.8.
constexpr double kFactor = OrderLabelEditorModel::pointsPerMicrometre;
}

// The box getters give the geometry stored in the model; the shown ones include a drag that has
// not been written yet.
double OrderLabelCanvasElementController::boxX() const
{
    const auto e = current();
    return e ? double(e->xUm) * kFactor : 0;
}

double OrderLabelCanvasElementController::boxY() const
{
    const auto e = current();
    return e ? double(e->yUm) * kFactor : 0;
}

double OrderLabelCanvasElementController::boxWidth() const
{
    const auto e = current();
    return e ? OrderLabelCanvasInteraction::boxSize(*e).width() : 0;
}

double OrderLabelCanvasElementController::boxHeight() const
{
    const auto e = current();
    return e ? OrderLabelCanvasInteraction::boxSize(*e).height() : 0;
}

// The interaction returns the offset as a QSizeF, so its width is the horizontal part and its
// height, in shownY(), the vertical one.
double OrderLabelCanvasElementController::shownX() const
{
    const auto e = current();
    return e ? m_interaction.shownOffset(*e).width() : 0;
}

double OrderLabelCanvasElementController::shownY() const
{
    const auto e = current();
    return e ? m_interaction.shownOffset(*e).height() : 0;
}

// Measures the element as the drag currently has it with the same boxSize() as boxWidth(), so the
// two can be compared directly.
double OrderLabelCanvasElementController::shownWidth() const
{
    const auto e = current();
    return e ? OrderLabelCanvasInteraction::boxSize(m_interaction.shown(*e)).width() : 0;
}

double OrderLabelCanvasElementController::shownHeight() const
{
    const auto e = current();
    return e ? OrderLabelCanvasInteraction::boxSize(m_interaction.shown(*e)).height() : 0;
}

// Compares with the optional and not its text form: with nothing selected this is false even for a
// controller whose id is still empty.
bool OrderLabelCanvasElementController::selected() const
{
    return m_model && m_model->selectedElementID() == m_id;
}

// The inspector is held back during a drag even if the model still names this element as
// inspected, so it does not cover the canvas while the element moves.
bool OrderLabelCanvasElementController::presented() const
{
    return m_model && !m_interaction.isDragging() && m_model->inspectingElementID() == m_id;
}

bool OrderLabelCanvasElementController::showsTitle() const { return m_model && m_model->previewError().has_value(); }

// Judges only fixed text, whose content is known from the element alone. Prefix, text and suffix
// are joined first, with missing ones as empty, so an element with no text but the prefix "A" is
// judged by that "A".
bool OrderLabelCanvasElementController::drawsNothing() const
{
    const auto e = current();
    return e && e->type == OrderLabelElementKind::TEXT && e->source == OrderLabelField::STATIC
        && TextInk::drawsNothing(QString(e->prefix.value_or(QString()) + e->text.value_or(QString()) + e->suffix.value_or(QString())));
}

// During a drag the title comes from the element as it was at the start, so the label stays
// steady; otherwise it comes from the model.
QString OrderLabelCanvasElementController::title() const
{
    const auto e = m_interaction.interactionStart() ? m_interaction.interactionStart() : current();
    return e ? e->title() : QString();
}

double OrderLabelCanvasElementController::pageWidth() const
{
    return m_model ? double(m_model->layout().widthUm) * kFactor : 0;
}

double OrderLabelCanvasElementController::pageHeight() const
{
    return m_model ? double(m_model->layout().heightUm) * kFactor : 0;
}

// The start getters describe the element as the drag found it, in canvas points, and give 0 when
// there is no drag.
double OrderLabelCanvasElementController::startX() const
{
    const auto &s = m_interaction.interactionStart();
    return s ? double(s->xUm) * kFactor : 0;
}

double OrderLabelCanvasElementController::startY() const
{
    const auto &s = m_interaction.interactionStart();
    return s ? double(s->yUm) * kFactor : 0;
}

double OrderLabelCanvasElementController::startWidth() const
{
    const auto &s = m_interaction.interactionStart();
    return s ? OrderLabelCanvasInteraction::boxSize(*s).width() : 0;
}

double OrderLabelCanvasElementController::startHeight() const
{
    const auto &s = m_interaction.interactionStart();
    return s ? OrderLabelCanvasInteraction::boxSize(*s).height() : 0;
}

// The eight resize handles, clockwise from the top left. fx and fy are fractions of the box:
// bottom, at 0.5 and 1, sits at (40, 40) on a box of 80 by 40. The name is what comes back to
// resizeChanged() and resizeEnded(), which parse it, so it must stay readable by
// orderLabelResizeHandleFromString().
QVariantList OrderLabelCanvasElementController::handles()
{
    struct Handle {
        OrderLabelResizeHandle handle;
        double fx, fy;
        Qt::CursorShape cursor;
    };
    static const Handle table[] = {
        {OrderLabelResizeHandle::topLeft, 0, 0, Qt::CrossCursor},
        {OrderLabelResizeHandle::top, 0.5, 0, Qt::SizeVerCursor},
        {OrderLabelResizeHandle::topRight, 1, 0, Qt::CrossCursor},
        {OrderLabelResizeHandle::right, 1, 0.5, Qt::SizeHorCursor},
        {OrderLabelResizeHandle::bottomRight, 1, 1, Qt::CrossCursor},
        {OrderLabelResizeHandle::bottom, 0.5, 1, Qt::SizeVerCursor},
        {OrderLabelResizeHandle::bottomLeft, 0, 1, Qt::CrossCursor},
        {OrderLabelResizeHandle::left, 0, 0.5, Qt::SizeHorCursor},
    };
    QVariantList list;
    for (const Handle &h : table)
        list.append(QVariantMap{{QStringLiteral("name"), toString(h.handle)},
                                {QStringLiteral("fx"), h.fx},
                                {QStringLiteral("fy"), h.fy},
                                {QStringLiteral("cursor"), int(h.cursor)}});
    return list;
}

// Passes the drag on to the interaction, and ignores it if the element is no longer there.
// changed() is sent here because the shown and start getters read the interaction, whose state the
// model's signals don't cover.
void OrderLabelCanvasElementController::moveChanged(double dx, double dy)
{
    const auto e = current();
    if (!m_model || !e)
        return;
    m_interaction.moveChanged(*m_model, *e, QSizeF(dx, dy));
    Q_EMIT changed();
}

void OrderLabelCanvasElementController::moveEnded(double dx, double dy)
{
    const auto e = current();
    if (!m_model || !e)
        return;
    m_interaction.moveEnded(*m_model, *e, QSizeF(dx, dy));
    Q_EMIT changed();
}

// A handle name that can't be parsed is ignored, as is a missing element, so the interaction gets
// only a real handle.
void OrderLabelCanvasElementController::resizeChanged(const QString &handle, double dx, double dy)
{
    const auto e = current();
    const auto h = orderLabelResizeHandleFromString(handle);
    if (!m_model || !e || !h)
        return;
    m_interaction.resizeChanged(*m_model, *e, *h, QSizeF(dx, dy));
    Q_EMIT changed();
}

void OrderLabelCanvasElementController::resizeEnded(const QString &handle, double dx, double dy)
{
    const auto e = current();
    const auto h = orderLabelResizeHandleFromString(handle);
    if (!m_model || !e || !h)
        return;
    m_interaction.resizeEnded(*m_model, *e, *h, QSizeF(dx, dy));
    Q_EMIT changed();
}

// Moves the element by whole key steps: step(-1, 0) goes one keyStepUm to the left. It is ignored
// during a drag, which has its own starting point and would otherwise compete with this move.
void OrderLabelCanvasElementController::step(int columns, int rows)
{
    const auto e = current();
    if (!m_model || !e || dragging())
        return;
    // Written as a drag's release is, from where the element stands.
    const double points = double(keyStepUm) * OrderLabelEditorModel::pointsPerMicrometre;
    // The two arguments use different units: the start is in micrometres, the translation in
    // canvas points like a pointer's, hence the conversion above.
    m_model->move(m_id, QPointF(double(e->xUm), double(e->yUm)), QSizeF(columns * points, rows * points));
}

// Acts only while this element is still the inspected one. When the user goes straight to another
// element, this popover closes after the new one is recorded, and closing without the check would
// shut the new inspector.
void OrderLabelCanvasElementController::popoverClosed()
{
    if (m_model && m_model->inspectingElementID() == m_id)
        m_model->closeInspector();
}

void OrderLabelCanvasElementController::closeInspector()
{
    if (m_model)
        m_model->closeInspector();
}

void OrderLabelCanvasElementController::remove()
{
    if (m_model)
        m_model->removeElement(m_id);
}

// ---- Lengths -----------------------------------------------------------------------------------------

const QString OrderLabelLengths::pageSideNotePattern = QStringLiteral("长度需在 5–300 mm 之间，已改为 {0} mm");

// Reads a typed millimetre value into micrometres. Page sides have a lower limit, other lengths
// may go down to 0. Text that can't be read shows an error toast and gives an invalid value.
QVariant OrderLabelLengths::micrometres(const QString &text, bool pageSide)
{
    const std::optional<double> value = TypedNumber::read(text);
    if (!value) {
        AppToastCenter::shared().show(TypedNumber::unreadableMessage, AppToastKind::error);
        return {};
    }
    const std::optional<qint64> stored =
        OrderLabelLengthRules::fieldMicrometres(*value, pageSide ? OrderLabelLayout::minSideUm : 0);
    // An invalid QVariant means there is nothing to store; it has to stay distinct from 0, which
    // is a proper length for fields other than page sides.
    return stored ? QVariant(*stored) : QVariant();
}

// The note for a page side typed outside the limits: 3 gets one, 120 does not. Unreadable text
// gets none, as micrometres() already reports it. The size named comes from the same rule call as
// in micrometres(), so the note and the stored value agree.
QString OrderLabelLengths::pageSideNote(const QString &text)
{
    const std::optional<double> value = TypedNumber::read(text);
    if (!value || !std::isfinite(*value)
        || (*value >= double(OrderLabelLayout::minSideUm) / 1000.0 && *value <= double(OrderLabelLayout::maxSideUm) / 1000.0))
        return {};
    const std::optional<qint64> stored = OrderLabelLengthRules::fieldMicrometres(*value, OrderLabelLayout::minSideUm);
    return stored ? AppText::fill(pageSideNotePattern, {millimetreText(*stored)}) : QString();
}

// Divides as a double, so parts of a millimetre survive, unlike in sizeLine(): 12,500 µm is passed
// on as 12.5.
QString OrderLabelLengths::millimetreText(qint64 valueUm)
{
    return TypedNumber::text(double(valueUm) / 1000.0, 2);
}

qint64 OrderLabelLengths::stepFont(qint64 valueUm, int direction)
{
    return OrderLabelLengthRules::stepFont(valueUm, direction);
}
