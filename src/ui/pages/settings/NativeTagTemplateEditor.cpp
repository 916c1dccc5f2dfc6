/*
 * Edits a label template that lives in the settings view model: it loads, changes, stores and
 * test-prints it, and presents it to QML. The layout is reached by reference in the model, so an
 * edit writes there first and then calls layoutChanged to announce it. Network work runs in
 * coroutines that note the account and a generation or a weak pointer beforehand and check them
 * after waiting, before they write back. Loading records which template's content has been
 * applied, and saving is refused until that record matches the opened template. A test print
 * leases the printer, asks the V3 endpoint for jobs and turns to the V2 endpoint when the answer
 * is a 404.
 */
#include "NativeTagTemplateEditor.h"

#include "NativeSettingsRules.h"
#include "NativeSettingsViewModel.h"
#include "api/APIError.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "app/ExecutionGates.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/DetachedTask.h"
#include "core/FlexibleValues.h"
#include "platform/UserDefaults.h"
#include "printing/pipeline/NativePrintRuntime.h"
#include "printing/transport/NativePrinterRecords.h"
#include "printing/transport/NativePrinterService.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"

#include <QJsonArray>
#include <QLocale>
#include <QScopedValueRollback>
#include <QTimer>
#include <cmath>
#include <cstdio>

const QString NativeTagTemplateEditor::emptyNameMessage = QStringLiteral("请输入标签名称");
const QString NativeTagTemplateEditor::sizeNotPositiveMessage = QStringLiteral("标签宽高必须大于 0");
const QString NativeTagTemplateEditor::otherTemplateMessage = QStringLiteral("服务端返回了其他标签模板，请重试");
const QString NativeTagTemplateEditor::detailPendingMessage = QStringLiteral("标签模板尚未加载完成，请稍后重试");
const QString NativeTagTemplateEditor::connectPrinterMessage = QStringLiteral("请先在右侧打印机区域连接打印机");
const QString NativeTagTemplateEditor::noPrintDataMessage = QStringLiteral("后端未返回打印数据");
const QString NativeTagTemplateEditor::queueSubmittedMessage = QStringLiteral("已提交打印队列");
// Marks a dragged text as a library field. libraryRows puts it before the field name, as in
// "corvane-tag-field:INDEX", and dropOption strips it again, so both must use this constant.
const QString NativeTagTemplateEditor::dropPrefix = QStringLiteral("corvane-tag-field:");

namespace {
const QString kPost = QStringLiteral("POST");
const QString kAddPath = QStringLiteral("/app/cvTagTemplate/addCvTagTemplate");
const QString kUpdatePath = QStringLiteral("/app/cvTagTemplate/updateCvTagTemplate");
const QString kV3Path = QStringLiteral("/app/cvLiveTag/textPrintLiveTagV3");
const QString kV2Path = QStringLiteral("/app/cvLiveTag/textPrintLiveTagV2");

QString describeFailure(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

// An exception_ptr can only be inspected by rethrowing it. A failure of another type than APIError
// is swallowed here and counts as "not a 404".
bool isHttp404(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        return error.kind() == APIError::Kind::httpStatus && error.statusCode() == 404;
    } catch (...) {
    }
    return false;
}

double clampFraction(double value)
{
    // Written as a negation so that NaN, for which each comparison is false, also becomes 0. So
    // -0.2 and NaN give 0, and 1.4 gives 1.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// Finishes a lease once on every way out of the test print.
struct LeaseHolder {
    // Stays empty until the printer has been acquired, so a failed acquisition leaves nothing to
    // finish.
    PrinterLeasePtr lease;
    ~LeaseHolder()
    {
        if (lease)
            lease->finish();
    }
};
} // namespace

// ---- operations ----

NativeTagTestPrintOperations NativeTagTestPrintOperations::application()
{
    return over(NativePrintRuntime::printerService(), &NativePrintRuntime::queue());
}

// Binds the test print to a given transport and queue. The queue is captured as a bare pointer, so
// it must outlive the returned operations.
NativeTagTestPrintOperations NativeTagTestPrintOperations::over(PrintTransportPtr service, NativePrintQueue *queue)
{
    NativeTagTestPrintOperations ops;
    // Parameters are taken by value because the coroutine can suspend after the caller's arguments
    // have gone out of scope.
    ops.beginUsing = coroutineLambda([service](QString id) -> QCoro::Task<PrinterLeasePtr> {
        co_return co_await service->beginUsing(std::move(id));
    });
    ops.effectiveProfile = coroutineLambda([queue](QString id, QString name, QString language, qint64 dpi,
                                   NativePrinterOutputMode mode) -> QCoro::Task<NativePrinterProfile> {
        co_return co_await queue->effectiveProfile(std::move(id), std::move(name), std::move(language), dpi, mode);
    });
    ops.submit = coroutineLambda([queue](QList<ResolvedPrintJobV3> jobs, QString id, QString name, NativePrinterProfile profile,
                         std::optional<NativePrintTrace> trace) -> QCoro::Task<NativePrintBatchResult> {
        co_return co_await queue->submit(std::move(jobs), std::move(id), std::move(name), std::move(profile), nullptr,
                                         {}, std::move(trace));
    });
    ops.sendRaw = coroutineLambda([service](QByteArray data, QString type) -> QCoro::Task<qint64> {
        co_return co_await service->sendRaw(std::move(data), std::move(type));
    });
    return ops;
}

// ---- editor ----

NativeTagTemplateEditor::NativeTagTemplateEditor(NativeSettingsViewModel *model)
    : QObject(model), m_model(model)
{
    // The layout belongs to the model, so the model's state signal drives both the editor's own
    // notification and the check for a popover whose element has disappeared.
    connect(model, &NativeSettingsViewModel::stateChanged, this, &NativeTagTemplateEditor::editorChanged);
    connect(model, &NativeSettingsViewModel::stateChanged, this, &NativeTagTemplateEditor::cleanUpEditingElement);
}

NativeTagTemplateEditor::~NativeTagTemplateEditor() = default;

void NativeTagTemplateEditor::setTestPrintOperations(NativeTagTestPrintOperations operations)
{
    m_operations = std::move(operations);
}

// Returns the model's own layout, not a copy. Whoever writes through it must call layoutChanged
// afterwards, or the views keep showing the old state.
NativeTagLayout &NativeTagTemplateEditor::layout() { return m_model->m_tagLayout; }
const NativeTagLayout &NativeTagTemplateEditor::layout() const { return m_model->m_tagLayout; }

// Ends each edit of the layout. The element rows have a signal of their own because they also
// depend on the preview time, which moves without any change in the model.
void NativeTagTemplateEditor::layoutChanged()
{
    m_model->changed();
    Q_EMIT elementRowsChanged();
}

// The pointer leads into the layout's element list and is valid only until that list changes.
// Don't keep it across an append, a removal or a call that lets listeners run.
NativeTagElement *NativeTagTemplateEditor::element(const QUuid &id)
{
    for (NativeTagElement &e : layout().elements) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

const NativeTagElement *NativeTagTemplateEditor::element(const QUuid &id) const
{
    for (const NativeTagElement &e : layout().elements) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// Tells whether the editor's content belongs to the opened template. An empty id means a new
// template, which has nothing to load. After switching from A to B this is false until B's detail
// has been applied, and it stays false if that load fails, so A's layout cannot be saved under B's
// id.
bool NativeTagTemplateEditor::holdsLoadedTemplate() const
{
    return m_model->m_editingTagTemplateId.isEmpty() || m_model->m_editingTagTemplateId == m_appliedTemplateId;
}

QCoro::Task<void> NativeTagTemplateEditor::editTemplate(QString id)
{
    if (id.isEmpty()) {
        startNew();
        co_return;
    }
    NativeSettingsViewModel *vm = m_model;
    const QString account = vm->accountId();
    // Opens a template only once the list has been loaded and the settings data belongs to the
    // signed-in account.
    if (account.isEmpty() || account != vm->m_settingsDataUserId || !vm->m_authoritative.tagTemplatesLoaded)
        co_return;
    // Raising the generation retires any detail load still under way. This call keeps its own
    // number and compares it after the wait.
    const quint64 token = ++vm->m_tagTemplateDetailLoadGuard.generation;
    vm->m_selectedTagTemplateId = id;
    vm->m_editingTagTemplateId = id;
    vm->changed();
    QPointer<NativeTagTemplateEditor> self(this);
    // The editor is a child of the model and is destroyed with it. Testing self first therefore
    // stops the remaining conditions from reading a model that is gone.
    auto isCurrent = [&] {
        return self && vm->m_tagTemplateDetailLoadGuard.generation == token && vm->m_selectedTagTemplateId == id
            && vm->accountId() == account;
    };
    std::exception_ptr failure;
    try {
        const NativeSettingsService service(vm->makeClient());
        auto request = service.getTagTemplate(id);
        const NativeTagTemplateDetail detail = co_await std::move(request);
        if (!isCurrent())
            co_return;
        // An answer without an id is accepted; only one that names a different template is
        // refused.
        const QString answered = detail.id ? trimmedUnicode(*detail.id) : QString();
        if (!answered.isEmpty() && answered != id)
            throw NativeSettingsValidationError(otherTemplateMessage);
        vm->m_editingTagTemplateId = id;
        vm->m_tagTemplateName = detail.templateName ? *detail.templateName : detail.tagTemplateName.value_or(QString());
        vm->m_tagLayout = NativeTagLayout::parse(detail.templateLayout);
        // Set together with the layout, because from here on holdsLoadedTemplate lets save store
        // this content under this id.
        m_appliedTemplateId = id;
        layoutChanged();
        // Shown as an empty label; saving it would destroy what the service holds.
        if (vm->m_tagLayout.isUnreadable())
            vm->setErrorMessage(unreadableLayoutMessage);
        // The popover of an element of the previous template closes with it.
        cleanUpEditingElement();
    } catch (...) {
        failure = std::current_exception();
    }
    // A load that was cancelled or overtaken ends silently, so its error does not appear over the
    // template opened since.
    if (failure && isCurrent() && !AppCancellation::isCancellation(failure))
        vm->setErrorMessage(describeFailure(failure));
}

void NativeTagTemplateEditor::startNew()
{
    NativeSettingsViewModel *vm = m_model;
    // Without this, a detail answer still on its way would pass the isCurrent check and replace
    // the starter layout.
    vm->m_tagTemplateDetailLoadGuard.invalidate();
    // The empty id is what marks the template as new; save then creates an id and uses the add
    // endpoint.
    vm->m_editingTagTemplateId.clear();
    vm->m_selectedTagTemplateId.clear();
    vm->m_tagTemplateName.clear();
    vm->m_tagLayout = NativeTagLayout::starter();
    m_appliedTemplateId.clear();
    layoutChanged();
    cleanUpEditingElement();
}

// Gives the text a new element shows before real data exists. TIME is computed from the given
// moment and so stays out of the static table; a kind the table lacks yields an empty string.
QString NativeTagTemplateEditor::sampleValue(const QString &kind, const QDateTime &now)
{
    static const QHash<QString, QString> samples{
        {QStringLiteral("UNIQUE_NUMBER"), QStringLiteral("1")},
        {QStringLiteral("DANMU_NICKNAME"), QStringLiteral("nimbrel")},
        {QStringLiteral("DANMU_USERNAME"), QStringLiteral("shopper_account")},
        {QStringLiteral("DANMU_CONTENT"), QStringLiteral("9.9")},
        {QStringLiteral("INDEX"), QStringLiteral("A0001")},
        {QStringLiteral("SHELF_NUMBER"), QStringLiteral("A1")},
        {QStringLiteral("USER_INDEX"), QStringLiteral("1")},
        {QStringLiteral("ORDER_STAT"), QStringLiteral("您共拍 7 单，共 18")}};
    if (kind == u"TIME")
        return QLocale::system().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return samples.value(kind);
}

NativeTagElement NativeTagTemplateEditor::makeElement(const NativeSettingEnumOption &option, double x, double y) const
{
    NativeTagElement e;
    e.id = QUuid::createUuid();
    e.tagElementType = option.name;
    // The key is filled with the display name for fields flagged as titled, and for the nickname
    // and content fields whatever their flag says. Other elements start with a blank key.
    const bool titled = option.title.value_or(false) || option.name == u"DANMU_NICKNAME" || option.name == u"DANMU_CONTENT";
    e.elementKey = titled ? option.displayName() : QString();
    // Names the kinds that take their text from sampleValue. A kind with a new sample must be
    // added here as well, or it keeps using its remark or display name. The reverse slip, a name
    // here without a sample there, would create an element with empty text.
    static const QStringList sampled{QStringLiteral("UNIQUE_NUMBER"), QStringLiteral("DANMU_NICKNAME"),
                                     QStringLiteral("DANMU_USERNAME"), QStringLiteral("DANMU_CONTENT"),
                                     QStringLiteral("INDEX"),         QStringLiteral("SHELF_NUMBER"),
                                     QStringLiteral("USER_INDEX"),    QStringLiteral("TIME"),
                                     QStringLiteral("ORDER_STAT")};
    if (sampled.contains(option.name))
        e.elementValue = sampleValue(option.name, clock());
    else
        e.elementValue = option.remark ? *option.remark : option.displayName();
    // Positions are fractions of the label's width and height, not canvas units, so they hold for
    // any canvas size.
    e.x = x;
    e.y = y;
    e.fontSize = 40;
    e.bond = false;
    e.mirrorImage = false;
    e.align = QStringLiteral("left");
    return e;
}

void NativeTagTemplateEditor::addElement(const NativeSettingEnumOption &option)
{
    // Spreads clicked-in elements so that they do not pile up. The column repeats after 5 and the
    // row after 6, so a position recurs only after 30 elements. With 7 elements present, x is 0.08
    // + 0.12 * 2 = 0.32 and y is 0.08 + 0.12 * 1 = 0.20.
    const qsizetype n = layout().elements.size();
    const double x = std::min(0.08 + 0.12 * double(n % 5), 0.75);
    const double y = std::min(0.08 + 0.12 * double(n % 6), 0.8);
    layout().elements.append(makeElement(option, x, y));
    layoutChanged();
}

// Measures with the text as it reads right now, so a time element is sized for the current clock
// value.
QRectF NativeTagTemplateEditor::boundsOf(const NativeTagElement &e) const
{
    return NativeTagPreviewElementMetrics::logicalBounds(e, layout(), NativeTagPreviewContent::text(e, clock()));
}

// Places a new element with its centre under the pointer, then pulls it back inside the label.
void NativeTagTemplateEditor::addElement(const NativeSettingEnumOption &option, QPointF point, QSizeF canvas)
{
    const double W = canvas.width();
    const double H = canvas.height();
    // A canvas without a size cannot turn a point into fractions, so the staggered placement is
    // used instead. The negated test also catches NaN.
    if (!(W > 0) || !(H > 0)) {
        addElement(option);
        return;
    }
    NativeTagElement e = makeElement(option, 0, 0);
    const QRectF b = boundsOf(e);
    double px = point.x();
    double py = point.y();
    // A rotated label is shown upside down while positions are stored unrotated. On a canvas of
    // 240 by 160, a drop at (10, 20) means (230, 140) in the layout.
    if (layout().rotate == 180) {
        px = W - px;
        py = H - py;
    }
    const double s = std::max(W / NativeTagGeometry::kLogicalWidth, 0.01);
    // The canvas height in logical units, the unit of the bounds. With a scale of 0.5, a canvas
    // 100 high is 200 logical units.
    const double L = H / s;
    // The upper limit leaves room for the element: if its right edge takes 0.4 of the width, x
    // stays within 0 to 0.6. An element wider than the label would make that limit negative, so
    // the limit is raised to 0 and the element starts at the left edge.
    e.x = std::min(std::max((px - b.center().x() * s) / W, 0.0),
                   std::max(1 - b.right() / NativeTagGeometry::kLogicalWidth, 0.0));
    e.y = std::min(std::max((py - b.center().y() * s) / H, 0.0), std::max(1 - b.bottom() / std::max(L, 1.0), 0.0));
    layout().elements.append(e);
    layoutChanged();
}

// Shifts an element by a distance in canvas units, measured in the layout's own direction. For a
// rotated label the caller must already have reversed the signs, as release does.
void NativeTagTemplateEditor::moveElement(const QUuid &id, QSizeF translation, QSizeF canvas)
{
    const double W = canvas.width();
    const double H = canvas.height();
    NativeTagElement *e = element(id);
    if (!e || !(W > 0) || !(H > 0))
        return;
    const QRectF b = boundsOf(*e);
    const double s = std::max(W / NativeTagGeometry::kLogicalWidth, 0.01);
    const double L = H / s;
    e->x = std::min(std::max(e->x + translation.width() / W, 0.0),
                    std::max(1 - b.right() / NativeTagGeometry::kLogicalWidth, 0.0));
    layoutChanged();
    // Listeners run inside layoutChanged and may alter the element list, which would leave the
    // first pointer dangling. The element is looked up again, and y is left alone if it has gone.
    // The bounds are the ones measured before the move.
    if (NativeTagElement *again = element(id)) {
        again->y = std::min(std::max(again->y + translation.height() / H, 0.0),
                            std::max(1 - b.bottom() / std::max(L, 1.0), 0.0));
        layoutChanged();
    }
}

void NativeTagTemplateEditor::removeElement(const QUuid &id)
{
    // An unknown id removes nothing, so a removal requested twice does no harm.
    layout().elements.removeIf([&id](const NativeTagElement &e) { return e.id == id; });
    layoutChanged();
    cleanUpEditingElement();
}

// Checks the template, stores it, then reads the lists again. The checks that need no claim on the
// shared resource come first, so their early returns have nothing to release.
QCoro::Task<void> NativeTagTemplateEditor::save()
{
    NativeSettingsViewModel *vm = m_model;
    const QString name = trimmedUnicode(vm->m_tagTemplateName);
    if (name.isEmpty()) {
        vm->setErrorMessage(emptyNameMessage);
        co_return;
    }
    // The negated comparisons refuse NaN as well as zero and negative sizes.
    if (!(vm->m_tagLayout.tagWidth > 0) || !(vm->m_tagLayout.tagHeight > 0)) {
        vm->setErrorMessage(sizeNotPositiveMessage);
        co_return;
    }
    // A label or font the printer could never take is not stored.
    if (const QString limit = NativeTagGeometry::sizeLimitViolation(vm->m_tagLayout); !limit.isEmpty()) {
        vm->setErrorMessage(limit);
        co_return;
    }
    // Until the opened template's detail arrives the editor still shows the previous one.
    if (!holdsLoadedTemplate()) {
        vm->setErrorMessage(detailPendingMessage);
        co_return;
    }
    const QString account = vm->accountId();
    if (account.isEmpty() || account != vm->m_settingsDataUserId) {
        vm->setErrorMessage(NativeSettingsViewModel::accountChangedMessage);
        co_return;
    }
    // Claims the shared resource; no value means another change is still running. Past this point
    // each exit has to call releaseMutation, except where the model itself has been destroyed.
    const std::optional<quint64> generation = vm->beginSharedResourceMutation();
    if (!generation) {
        vm->setErrorMessage(NativeSettingsViewModel::busyMessage);
        co_return;
    }
    QPointer<NativeSettingsViewModel> self(vm);
    // Decided before the wait, because the editing id can change while the request runs. The same
    // decision picks both the id and the endpoint.
    const bool isNew = vm->m_editingTagTemplateId.isEmpty();
    const QString id =
        isNew ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : vm->m_editingTagTemplateId;
    NativeTagTemplateSaveRequest body;
    try {
        // Serialising can throw, and the claim must then be released before leaving, or later
        // changes would be turned away as busy.
        body.templateLayout = vm->m_tagLayout.jsonString();
    } catch (...) {
        if (vm->isCurrentSharedResourceMutation(*generation, account))
            vm->setErrorMessage(describeFailure(std::current_exception()));
        vm->releaseMutation(*generation);
        co_return;
    }
    body.id = id;
    body.templateName = name;
    // The trimmed id: the list is read for it, so the template lands where it is looked for.
    body.userId = account;
    // The account or the claim may have lapsed since it was taken; nothing is sent in that case.
    if (!vm->isCurrentSharedResourceMutation(*generation, account)) {
        vm->releaseMutation(*generation);
        co_return;
    }
    const NativeSettingsService service(vm->makeClient());
    std::exception_ptr failure;
    try {
        auto request = service.apiClient.requestVoid(isNew ? kAddPath : kUpdatePath, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure both touch the model next, so its survival is checked once here, before
    // either path.
    if (!self)
        co_return;
    if (failure) {
        if (vm->isCurrentSharedResourceMutation(*generation, account))
            vm->setErrorMessage(describeFailure(failure));
        vm->releaseMutation(*generation);
        co_return;
    }
    // If the account changed during the request, the stored result is not written into the editor
    // and only the claim is released.
    if (vm->isCurrentSharedResourceMutation(*generation, account)) {
        vm->m_editingTagTemplateId = id;
        vm->m_selectedTagTemplateId = id;
        // A new template has just received its id. Without this line the applied id would still be
        // empty, holdsLoadedTemplate would turn false and the next save would be refused as
        // pending.
        m_appliedTemplateId = id;
        vm->changed();
        // The template is already stored at this point. The results of the two reads that follow
        // only feed the report, which is skipped if the claim or the account is no longer current.
        auto reload = vm->reloadTagTemplateResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        auto refresh = vm->refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        if (vm->isCurrentSharedResourceMutation(*generation, account))
            vm->reportSharedResourceMutation(QStringLiteral("标签模板已保存"), QStringLiteral("标签模板"), listed,
                                             roomRead);
    }
    vm->releaseMutation(*generation);
}

// ---- test print ----

QString NativeTagTemplateEditor::busySourcePrefix() { return QStringLiteral("settings.test-print."); }

bool NativeTagTemplateEditor::isTestPrinting() const { return m_model->m_isTestPrinting; }
bool NativeTagTemplateEditor::isPrinterBusy() const { return m_model->m_isPrinterBusy; }

// Creates the printer picker's view model on first use and keeps it in step with the settings
// model. The editor is its parent, so the two end together.
PrinterConnectionViewModel *NativeTagTemplateEditor::connection()
{
    if (!m_connection) {
        m_connection = new PrinterConnectionViewModel(this);
        // The operations hold the model weakly and do nothing once it is gone.
        QPointer<NativeSettingsViewModel> vm(m_model);
        m_connection->setOperations(
            coroutineLambda([vm]() -> QCoro::Task<> {
                if (vm)
                    co_await vm->refreshPrinters();
            }),
            coroutineLambda([vm]() -> QCoro::Task<> {
                if (vm)
                    co_await vm->connectPrinter();
            }),
            coroutineLambda([vm]() -> QCoro::Task<> {
                if (vm)
                    co_await vm->disconnectPrinter();
            }));
        connect(m_connection, &PrinterConnectionViewModel::selectedIDChanged, this, [this] {
            // Only the merchant's pick goes back; mirroring the model must not write it again.
            if (m_syncing)
                return;
            // Queued: the picker may choose while the page is still being built.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Both ids are read when the queued call runs, not when the signal came. After
                    // several quick picks only the last one is written, and a later call finds
                    // nothing left to change.
                    if (m_connection->selectedID() != m_model->selectedPrinterId())
                        m_model->setSelectedPrinterId(m_connection->selectedID());
                },
                Qt::QueuedConnection);
        });
        connect(m_model, &NativeSettingsViewModel::stateChanged, this, &NativeTagTemplateEditor::syncConnection);
        // The connection above covers later changes only, so the present state is copied once by
        // hand.
        syncConnection();
    }
    return m_connection;
}

void NativeTagTemplateEditor::syncConnection()
{
    if (!m_connection)
        return;
    // setSelectedID can emit selectedIDChanged at once. The flag makes that handler ignore it, and
    // the rollback restores the flag on leaving.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    // Compared first so that a state change unrelated to printers does not replace the device
    // list.
    if (m_connection->printerDevices() != m_model->m_printers)
        m_connection->setPrinterDevices(m_model->m_printers);
    m_connection->setSelectedID(m_model->m_selectedPrinterId);
    m_connection->setConnectedID(m_model->m_connectedPrinterId);
    m_connection->setDisabled(m_model->m_isPrinterBusy || m_model->m_isTestPrinting);
}

namespace {
QVariantMap choice(const QString &label, const QVariant &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}
} // namespace

QVariantList NativeTagTemplateEditor::dpiOptions()
{
    return {choice(QStringLiteral("203"), 203), choice(QStringLiteral("200"), 200), choice(QStringLiteral("300"), 300)};
}

QVariantList NativeTagTemplateEditor::instructionOptions()
{
    return {choice(QStringLiteral("TSPL"), QStringLiteral("TSPL")), choice(QStringLiteral("CPCL"), QStringLiteral("CPCL"))};
}

QVariantList NativeTagTemplateEditor::rotationOptions()
{
    return {choice(QStringLiteral("0°"), 0), choice(QStringLiteral("180°"), 180)};
}

QVariantList NativeTagTemplateEditor::outputModeOptions()
{
    return {choice(QStringLiteral("标准"), QStringLiteral("STANDARD")), choice(QStringLiteral("分段兼容"), QStringLiteral("BANDED_PAGE")),
            choice(QStringLiteral("整页兼容"), QStringLiteral("WHOLE_PAGE"))};
}

// Guards the test print: one at a time, and only with a printer that counts as connected in the
// given mode. The actual work is in performTestPrint.
QCoro::Task<void> NativeTagTemplateEditor::testPrint(NativePrinterConnectionMode mode)
{
    NativeSettingsViewModel *vm = m_model;
    if (vm->m_isPrinterBusy || vm->m_isTestPrinting)
        co_return;
    const NativePrinterConnectionStatus status(vm->m_printers, vm->m_selectedPrinterId, vm->m_connectedPrinterId, mode);
    if (!status.connected) {
        vm->setErrorMessage(connectPrinterMessage);
        co_return;
    }
    QPointer<NativeSettingsViewModel> self(vm);
    vm->setTestPrinting(true);
    auto run = performTestPrint();
    co_await std::move(run);
    // performTestPrint turns the failures it catches into messages and returns normally, so the
    // flag is cleared after a failed print too. It is left alone only if the model has been
    // destroyed meanwhile.
    if (self)
        vm->setTestPrinting(false);
}

// Runs in a fixed order: lease the printer, work out its profile, fetch the V3 jobs, submit them.
// A failure in the first two steps ends the print, while one in the later steps may lead to the V2
// route.
QCoro::Task<void> NativeTagTemplateEditor::performTestPrint()
{
    NativeSettingsViewModel *vm = m_model;
    QPointer<NativeSettingsViewModel> self(vm);
    // Taken before the first wait, so edits made during the print change neither this request nor
    // the V2 fallback.
    const NativeTagLayout copy = vm->m_tagLayout;
    const std::optional<NativePrintTrace> trace = NativePrintTrace::make(QStringLiteral("settings"));
    if (trace)
        trace->mark(QStringLiteral("click"), 0);
    const QString printerId = vm->m_connectedPrinterId;
    if (printerId.isEmpty()) {
        vm->setErrorMessage(connectPrinterMessage);
        co_return;
    }
    // Operations supplied through setTestPrintOperations take precedence; the application's own
    // are filled in only when there are none.
    if (!m_operations.beginUsing)
        m_operations = NativeTagTestPrintOperations::application();
    // A local copy, so replacing the member during a wait does not change the callables used
    // below.
    const NativeTagTestPrintOperations ops = m_operations;
    // Held in the coroutine's frame, so the busy mark spans the waits and the V2 fallback as well.
    BusySourceGuard busy(BusySourceGuard::uniqueSource(busySourcePrefix()));
    // The id stands in for the name when the connected printer is not in the device list.
    QString printerName = printerId;
    for (const NativePrinterDevice &device : vm->m_printers) {
        if (device.id == printerId) {
            printerName = device.name;
            break;
        }
    }
    // Declared outside the try block so that the lease lasts beyond it, through the submission and
    // the fallback, until the coroutine ends.
    LeaseHolder lease;
    try {
        lease.lease = co_await ops.beginUsing(printerId);
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeFailure(std::current_exception()));
        co_return;
    }
    NativePrinterProfile profile;
    try {
        profile = co_await ops.effectiveProfile(printerId, printerName, copy.instructionType, copy.dpi, copy.outputMode());
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeFailure(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Dynamic values are fixed once for the V3 request. The fallback receives the unresolved copy
    // instead.
    const NativeTagLayout resolved = NativeTagPreviewContent::resolvingDynamicValues(copy, clock());
    std::exception_ptr failure;
    try {
        if (trace)
            trace->mark(QStringLiteral("api_started"), 0);
        const APIClient client = vm->makeClient();
        auto request = client.request<QList<ResolvedPrintJobV3>>(kV3Path, kPost, resolved.toJson());
        QList<ResolvedPrintJobV3> jobs = co_await std::move(request);
        if (trace)
            trace->mark(QStringLiteral("api_completed"), 0);
        // Thrown so that an empty answer takes the common failure path. It is not a 404, so it is
        // reported and does not start the V2 route.
        if (jobs.isEmpty())
            throw NativeSettingsValidationError(noPrintDataMessage);
        const NativePrintBatchResult result = co_await ops.submit(std::move(jobs), printerId, printerName, profile, trace);
        if (!self)
            co_return;
        // In driver mode the job has been handed to a queue, so the message gives no byte count.
        vm->setStatusMessage(profile.connectionMode == NativePrinterConnectionMode::driver
                                 ? queueSubmittedMessage
                                 : AppText::fill(QStringLiteral("V3 测试打印已发送（{0} 字节）"),
                                                 {QString::number(result.bytesWritten)}));
        vm->setErrorMessage(QString());
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and the fallback
        // has to be awaited.
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    // A 404 is taken to mean that the service lacks the V3 endpoint. Other failures are shown to
    // the user, so a printer fault does not cause a second attempt.
    if (isHttp404(failure)) {
        auto legacy = legacyTestPrint(profile, copy);
        co_await std::move(legacy);
        co_return;
    }
    vm->setErrorMessage(describeFailure(failure));
}

// Prints through the older endpoint, which returns hex blocks that go straight to the printer. The
// caller still holds the lease, and body is a private copy that is adjusted here.
QCoro::Task<void> NativeTagTemplateEditor::legacyTestPrint(NativePrinterProfile profile, NativeTagLayout body)
{
    NativeSettingsViewModel *vm = m_model;
    QPointer<NativeSettingsViewModel> self(vm);
    const NativeTagTestPrintOperations ops = m_operations;
    // CPCL is sent as 200 dpi whatever the profile says, and other languages keep the profile's
    // value. A CPCL profile at 203 becomes 200, while a TSPL profile at 203 stays 203.
    const qint64 dpi = profile.language == PrinterInstructionLanguage::cpcl ? 200 : profile.dpi;
    const QString language = toString(profile.language);
    try {
        // Built only to check the output mode, so that an unsuitable one is reported before
        // anything is requested or printed.
        NativeLegacyPrintSettings settings = NativeLegacyPrintSettings::fromProfile(profile);
        settings.dpi = dpi;
        settings.validateOutputMode();
    } catch (...) {
        vm->setErrorMessage(describeFailure(std::current_exception()));
        co_return;
    }
    // The request describes the printer's effective resolution and language, which can differ from
    // those stored in the template.
    body.dpi = dpi;
    body.instructionType = language;
    QStringList blocks;
    try {
        const APIClient client = vm->makeClient();
        auto request = client.request<QStringList>(kV2Path, kPost, body.toJson());
        blocks = co_await std::move(request);
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeFailure(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    if (blocks.isEmpty()) {
        vm->setErrorMessage(noPrintDataMessage);
        co_return;
    }
    qint64 total = 0;
    // Blocks go out one after another in the order received. A failure stops the rest, but blocks
    // already sent stay sent.
    for (const QString &block : blocks) {
        try {
            // Decoded inside the try block, so an exception from a malformed block is reported in
            // the same way as a failed send.
            const QByteArray data = PrintTransport::decodeHex(block);
            total += co_await ops.sendRaw(data, language);
        } catch (...) {
            if (self)
                vm->setErrorMessage(describeFailure(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
    }
    vm->setStatusMessage(AppText::fill(QStringLiteral("V2 兼容打印已发送（{0} 字节）"), {QString::number(total)}));
    vm->setErrorMessage(QString());
}

// ---- canvas and library ----

NativeTagTemplateEditor::Release NativeTagTemplateEditor::release(double tx, double ty, qint64 rotate)
{
    // Both axes must stay below the threshold for a click; enough movement along one of them makes
    // it a drag.
    if (std::abs(tx) < clickThreshold && std::abs(ty) < clickThreshold)
        return {true, {}};
    // On a rotated label a movement to the right on screen is one to the left in the layout. A
    // drag of (12, -5) therefore becomes (-12, 5).
    return rotate == 180 ? Release{false, QSizeF(-tx, -ty)} : Release{false, QSizeF(tx, ty)};
}

std::optional<NativeSettingEnumOption> NativeTagTemplateEditor::dropOption(const QStringList &texts,
                                                                         const QList<NativeSettingEnumOption> &fields)
{
    // Only the first text is examined. Without the prefix the drag came from somewhere other than
    // the field library and is refused.
    if (texts.isEmpty() || !texts.first().startsWith(dropPrefix))
        return std::nullopt;
    const QString kind = texts.first().mid(dropPrefix.size());
    for (const NativeSettingEnumOption &option : fields) {
        if (option.name == kind)
            return option;
    }
    return std::nullopt;
}

QString NativeTagTemplateEditor::tagIcon(const QString &name)
{
    static const QList<std::pair<QStringList, QString>> table{
        {{QStringLiteral("DANMU_NICKNAME"), QStringLiteral("NICKNAME")}, QStringLiteral("person")},
        {{QStringLiteral("DANMU_CONTENT"), QStringLiteral("CONTENT")}, QStringLiteral("message")},
        {{QStringLiteral("USER_INDEX"), QStringLiteral("USER_ID")}, QStringLiteral("person.text.rectangle")},
        {{QStringLiteral("INDEX"), QStringLiteral("TURNOVER_NO")}, QStringLiteral("list.bullet")},
        {{QStringLiteral("FULL_SERIAL_NO")}, QStringLiteral("list.number")},
        {{QStringLiteral("TIME")}, QStringLiteral("clock")},
        {{QStringLiteral("CUSTOM_ELEMENT"), QStringLiteral("CUSTOM_TEXT")}, QStringLiteral("character.textbox")},
        {{QStringLiteral("SHELF_NUMBER")}, QStringLiteral("rectangle.split.3x1")},
        {{QStringLiteral("UNIQUE_NUMBER")}, QStringLiteral("number")},
        {{QStringLiteral("ORDER_STAT")}, QStringLiteral("123.rectangle")}};
    // Names must match exactly, including case; an unknown one gets the dotted circle at the end.
    for (const auto &[names, symbol] : table) {
        if (names.contains(name))
            return symbol;
    }
    return QStringLiteral("circle.dotted");
}

// Converts the label's millimetres to canvas units, side by side, so the proportions hold as long
// as neither side is limited.
QSizeF NativeTagTemplateEditor::canvasSize(const NativeTagLayout &layout)
{
    auto side = [](double mm) {
        // A side beyond the size limit is drawn at the limit; the save refuses it.
        const double kept = std::isfinite(mm) && mm >= 1 ? std::min(mm, double(NativeTagGeometry::kMaxLabelUm / 1000)) : 1.0;
        return pointsPerMillimetre * kept;
    };
    return {side(layout.tagWidth), side(layout.tagHeight)};
}

// Computes the box an element occupies on the canvas. The three cases follow those of
// paintTagElement (placeholder, raster, plain text) and must stay in step with them, or the
// drawing and its clickable box drift apart.
QRectF NativeTagTemplateEditor::elementRect(const NativeTagElement &e, const NativeTagLayout &layout, double width,
                                            double height, const QDateTime &at)
{
    const double x0 = width * clampFraction(e.x);
    const double y0 = height * clampFraction(e.y);
    if (!NativeTagGeometry::isDrawable(e, layout)) {
        const double side = NativeTagPreviewElementMetrics::kPlaceholderSize * std::max(width / 300, 0.01);
        return {x0, y0, std::max(side, 1.0), std::max(side, 1.0)};
    }
    const QString text = NativeTagPreviewContent::text(e, at);
    if (const auto raster = NativeTagRasterPreview::render(e, layout, text)) {
        const double r = width / double(raster->labelWidthDots);
        // The raster is trimmed, so its offset is added to the element's position. With a label
        // 400 dots wide on a canvas of 200, the ratio is 0.5 and an offset of 20 dots moves the
        // box by 10. The minimum of 1 keeps an empty raster from giving an empty box.
        return {x0 + double(raster->trimOffsetX) * r, y0 + double(raster->trimOffsetY) * r,
                std::max(double(raster->widthDots) * r, 1.0), std::max(double(raster->heightDots) * r, 1.0)};
    }
    const double s = std::max(width / 300, 0.01);
    const QSizeF size = NativeTagPreviewFont::logicalTextSize(text, e.fontSize, e.bond);
    return {x0, y0, std::max(size.width() * s, 1.0), std::max(size.height() * s, 1.0)};
}

bool NativeTagTemplateEditor::drop(const QStringList &texts, QPointF location)
{
    // The highlight ends whether or not the drop is accepted.
    setDropTarget(false);
    const auto option = dropOption(texts, m_model->m_tagFields);
    if (!option)
        return false;
    // The location must be measured on a canvas of exactly this size, since the fractions are
    // computed from it.
    addElement(*option, location, canvasSize(layout()));
    return true;
}

// ---- popover ----

void NativeTagTemplateEditor::setEditingElementId(std::optional<QUuid> id)
{
    // Stops repeated calls with the same id from sending the signals again.
    if (m_editingElementId == id)
        return;
    m_editingElementId = id;
    Q_EMIT editorChanged();
    // The rows carry an "editing" flag, so they change along with the popover.
    Q_EMIT elementRowsChanged();
}

void NativeTagTemplateEditor::setPresentation(const QUuid &id, bool shown)
{
    // Opening is the canvas's click; closing a stale popover leaves the current one open.
    if (!shown && m_editingElementId == id)
        setEditingElementId(std::nullopt);
}

double NativeTagTemplateEditor::fontSize(const QUuid &id) const
{
    const NativeTagElement *e = element(id);
    // std::clamp would pass NaN through, hence the separate test. A missing element and a
    // non-finite size both read as the minimum; the stored value is not altered.
    if (!e || !std::isfinite(e->fontSize))
        return minFontSize;
    return std::clamp(e->fontSize, minFontSize, maxFontSize);
}

void NativeTagTemplateEditor::setFontSize(const QUuid &id, double value)
{
    NativeTagElement *e = element(id);
    // The popover refers to an element that no longer exists, so it is closed instead.
    if (!e) {
        setEditingElementId(std::nullopt);
        return;
    }
    e->fontSize = std::isfinite(value) ? std::clamp(value, minFontSize, maxFontSize) : minFontSize;
    layoutChanged();
}

void NativeTagTemplateEditor::deleteElement(const QUuid &id)
{
    // The popover closes first; the element goes on the next turn of the event loop.
    setEditingElementId(std::nullopt);
    // The editor is the timer's context, so nothing runs once it has been destroyed. The id is
    // captured by value, and removeElement copes with an element that has gone in the meantime.
    QTimer::singleShot(0, this, [this, id] { removeElement(id); });
}

// Closes the popover when its element is no longer in the layout. It runs on each state change of
// the model, so it first compares the ids with those of the last run and returns early after edits
// that leave the list as it was.
void NativeTagTemplateEditor::cleanUpEditingElement()
{
    QList<QUuid> ids;
    for (const NativeTagElement &e : layout().elements)
        ids.append(e.id);
    if (ids == m_elementIds)
        return;
    // Stored before the popover closes, so a call that re-enters through the resulting signals
    // finds the list unchanged and returns.
    m_elementIds = ids;
    if (m_editingElementId && !ids.contains(*m_editingElementId))
        setEditingElementId(std::nullopt);
}

// ---- name flash and specification ----

void NativeTagTemplateEditor::flashNameField()
{
    // The number voids the timers of an earlier flash: each timer compares its own copy and does
    // nothing if a newer flash, or a typed name, has moved the counter on.
    const quint64 g = ++m_nameGeneration;
    // Switched off and announced first, then on in the next turn of the event loop. A second flash
    // during a running one is thus seen as a new change and starts over.
    m_nameFlash = false;
    m_nameFocusRequested = true;
    Q_EMIT editorChanged();
    QTimer::singleShot(0, this, [this, g] {
        if (m_nameGeneration != g)
            return;
        m_nameFlash = true;
        Q_EMIT editorChanged();
    });
    // Counted from the call, so the flash lasts a little under a second unless something replaces
    // it.
    QTimer::singleShot(950, this, [this, g] {
        if (m_nameGeneration != g)
            return;
        m_nameFlash = false;
        Q_EMIT editorChanged();
    });
}

// Reads a size as the user's locale writes it, then falls back to the decimal point. With German
// settings "50,5" is understood at the first attempt. Zero and negative numbers pass here and are
// refused by save.
std::optional<double> NativeTagTemplateEditor::parseMillimetres(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    double value = locale.toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // The text "inf" or "nan" can be parsed as a number, so finiteness is checked separately.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString NativeTagTemplateEditor::number(double value)
{
    const double whole = std::round(value);
    // Whole numbers appear without decimals, others with one: 60 gives "60" and 50.26 gives
    // "50.3". The bound keeps the conversion to qint64 within range.
    if (whole == value && std::abs(whole) < 9e15)
        return QString::number(qint64(whole));
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

// ---- QML ----

QVariantList NativeTagTemplateEditor::templateRows() const
{
    QVariantList rows;
    for (const TagTemplateItem &item : m_model->m_tagTemplates) {
        const QString id = item.id.value_or(QString());
        const NativeTagLayout parsed = NativeTagLayout::parse(item.templateLayout);
        QVariantMap row;
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("name"), item.templateName ? *item.templateName
                                                             : item.tagTemplateName.value_or(QStringLiteral("未命名模板")));
        row.insert(QStringLiteral("sizeText"),
                   QString(number(parsed.tagWidth) + QStringLiteral(" × ") + number(parsed.tagHeight) + QStringLiteral(" mm")));
        row.insert(QStringLiteral("instructionText"), QString(QStringLiteral("打印指令 ") + parsed.instructionType.toUpper()));
        // The test for an empty id matters while a new template is being edited: the editing id is
        // then empty too, and an item without an id would otherwise appear active.
        row.insert(QStringLiteral("active"), !id.isEmpty() && id == m_model->m_editingTagTemplateId);
        row.insert(QStringLiteral("canDelete"), !id.isEmpty());
        row.insert(QStringLiteral("layout"), QVariant::fromValue(parsed));
        const QSizeF size = canvasSize(parsed);
        row.insert(QStringLiteral("labelWidth"), size.width());
        row.insert(QStringLiteral("labelHeight"), size.height());
        rows.append(row);
    }
    return rows;
}

int NativeTagTemplateEditor::templateCount() const { return int(m_model->m_tagTemplates.size()); }

QString NativeTagTemplateEditor::titleText() const
{
    return m_model->m_tagTemplateName.isEmpty() ? QStringLiteral("新建标签模板") : m_model->m_tagTemplateName;
}

QString NativeTagTemplateEditor::sizeText() const
{
    return number(layout().tagWidth) + QStringLiteral(" × ") + number(layout().tagHeight) + QStringLiteral(" mm");
}

QString NativeTagTemplateEditor::instructionText() const { return layout().instructionType.toUpper(); }
QString NativeTagTemplateEditor::templateName() const { return m_model->m_tagTemplateName; }

void NativeTagTemplateEditor::setTemplateName(const QString &name)
{
    if (name == m_model->m_tagTemplateName)
        return;
    m_model->m_tagTemplateName = name;
    // A visible name ends a running flash and voids its pending steps.
    if (!trimmedUnicode(name).isEmpty()) {
        ++m_nameGeneration;
        m_nameFlash = false;
    }
    m_model->changed();
}

double NativeTagTemplateEditor::tagWidth() const { return layout().tagWidth; }
double NativeTagTemplateEditor::tagHeight() const { return layout().tagHeight; }
int NativeTagTemplateEditor::dpi() const { return int(layout().dpi); }
QString NativeTagTemplateEditor::instructionType() const { return layout().instructionType; }
int NativeTagTemplateEditor::rotate() const { return int(layout().rotate); }
QString NativeTagTemplateEditor::outputModeName() const { return toString(layout().outputMode()); }
QVariant NativeTagTemplateEditor::layoutValue() const { return QVariant::fromValue(layout()); }
double NativeTagTemplateEditor::canvasWidth() const { return canvasSize(layout()).width(); }
double NativeTagTemplateEditor::canvasHeight() const { return canvasSize(layout()).height(); }
double NativeTagTemplateEditor::gridSpacing() const
{
    // Twenty logical units scaled to the canvas, but at least 4 so that the grid does not close
    // up. At a scale of 0.5 the spacing is 10; at 0.1 it would be 2 and is raised to 4.
    return std::max(20 * std::max(canvasWidth() / NativeTagGeometry::kLogicalWidth, 0.01), 4.0);
}
bool NativeTagTemplateEditor::rotated() const { return layout().rotate == 180; }

QVariantList NativeTagTemplateEditor::elementRows() const
{
    const QSizeF canvas = canvasSize(layout());
    QVariantList rows;
    for (const NativeTagElement &e : layout().elements) {
        // Measured at the preview time rather than the moment of reading, so a time element's box
        // follows the preview clock.
        const QRectF rect = elementRect(e, layout(), canvas.width(), canvas.height(), m_previewTime);
        QVariantMap row;
        row.insert(QStringLiteral("id"), idText(e.id));
        row.insert(QStringLiteral("x"), rect.x());
        row.insert(QStringLiteral("y"), rect.y());
        row.insert(QStringLiteral("width"), rect.width());
        row.insert(QStringLiteral("height"), rect.height());
        row.insert(QStringLiteral("editing"), m_editingElementId == e.id);
        row.insert(QStringLiteral("element"), QVariant::fromValue(e));
        rows.append(row);
    }
    return rows;
}

void NativeTagTemplateEditor::setPreviewTime(qint64 msecs)
{
    m_previewTime = QDateTime::fromMSecsSinceEpoch(msecs);
    // Only the rows are announced: the clock can change the boxes, but the template itself has not
    // been edited.
    Q_EMIT elementRowsChanged();
}

QVariantList NativeTagTemplateEditor::libraryRows() const
{
    QVariantList rows;
    for (const NativeSettingEnumOption &option : m_model->m_tagFields) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), option.name);
        row.insert(QStringLiteral("title"), option.displayName());
        row.insert(QStringLiteral("icon"), tagIcon(option.name));
        row.insert(QStringLiteral("tooltip"), option.remark ? *option.remark : option.displayName());
        row.insert(QStringLiteral("payload"), QString(dropPrefix + option.name));
        rows.append(row);
    }
    return rows;
}

void NativeTagTemplateEditor::setDropTarget(bool on)
{
    if (m_isDropTarget == on)
        return;
    m_isDropTarget = on;
    Q_EMIT editorChanged();
}

QString NativeTagTemplateEditor::editingElementIdText() const
{
    return m_editingElementId ? idText(*m_editingElementId) : QString();
}

// Describes the element in the popover. The map is empty when no popover is open, and also when
// its element has already left the layout but the popover has not yet closed.
QVariantMap NativeTagTemplateEditor::editingElement() const
{
    if (!m_editingElementId)
        return {};
    const NativeTagElement *e = element(*m_editingElementId);
    if (!e)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("id"), idText(e->id));
    map.insert(QStringLiteral("bold"), e->bond);
    map.insert(QStringLiteral("mirror"), e->mirrorImage);
    map.insert(QStringLiteral("key"), e->elementKey);
    map.insert(QStringLiteral("value"), e->elementValue);
    // Goes through fontSize, so the popover shows a value within its range even if the stored one
    // lies outside.
    const double size = fontSize(e->id);
    map.insert(QStringLiteral("fontSize"), size);
    // The fraction is cut off, not rounded: 40.7 is shown as 40.
    map.insert(QStringLiteral("fontSizeText"), QString::number(qint64(std::trunc(size))));
    const auto option = std::find_if(m_model->m_tagFields.cbegin(), m_model->m_tagFields.cend(),
                                     [e](const NativeSettingEnumOption &o) { return o.name == e->tagElementType; });
    // An element can have a kind that the current field list does not contain; the "note" entry is
    // then left out.
    map.insert(QStringLiteral("hasNote"), option != m_model->m_tagFields.cend());
    if (option != m_model->m_tagFields.cend())
        map.insert(QStringLiteral("note"), option->remark ? *option->remark : option->displayName());
    return map;
}

// Starts the load without waiting for it; failures come back as the model's error message. An
// empty id starts a new template.
void NativeTagTemplateEditor::chooseTemplate(const QString &id) { detach(editTemplate(id)); }

void NativeTagTemplateEditor::confirmDelete(const QString &id)
{
    QString name = QStringLiteral("当前标签模板");
    for (const TagTemplateItem &item : m_model->m_tagTemplates) {
        if (item.id == id) {
            name = NativeSettingsRules::tagTemplateName(item);
            break;
        }
    }
    // The answer to the dialog may come after the settings have been closed, so the action holds
    // the model weakly.
    QPointer<NativeSettingsViewModel> vm(m_model);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除标签模板"), AppText::fill(QStringLiteral("删除“{0}”后无法恢复，请确认是否继续。"), {name}),
        QStringLiteral("确认删除"), QStringLiteral("trash"), AppConfirmationTone::destructive, [vm, id] {
            if (vm)
                detach(vm->deleteTagTemplate(id));
        });
}

void NativeTagTemplateEditor::startSave()
{
    // Only draws attention to the field. The save still runs, stops at its own name check and sets
    // the error message.
    if (trimmedUnicode(m_model->m_tagTemplateName).isEmpty())
        flashNameField();
    detach(save());
}

QString NativeTagTemplateEditor::connectionMode() const
{
    return UserDefaults::standard().string(NativePrinterService::connectionModeKey).value_or(QStringLiteral("usb"));
}

void NativeTagTemplateEditor::startTestPrint()
{
    // Any stored value other than "driver" is treated as USB, including one that is not
    // recognised.
    const NativePrinterConnectionMode mode =
        connectionMode() == u"driver" ? NativePrinterConnectionMode::driver : NativePrinterConnectionMode::usb;
    detach(testPrint(mode));
}

void NativeTagTemplateEditor::clickLibraryRow(const QString &name)
{
    for (const NativeSettingEnumOption &option : m_model->m_tagFields) {
        if (option.name == name) {
            addElement(option);
            return;
        }
    }
}

bool NativeTagTemplateEditor::dropTexts(const QStringList &texts, double x, double y)
{
    return drop(texts, QPointF(x, y));
}

// Ends both gestures on an element: a click opens its popover, a drag moves it. The distances are
// divided by the canvas size in moveElement, so they must be in canvas units and not in those of a
// zoomed view.
void NativeTagTemplateEditor::releaseElement(const QString &id, double tx, double ty)
{
    const QUuid uuid(id);
    const Release outcome = release(tx, ty, layout().rotate);
    if (outcome.click)
        setEditingElementId(uuid);
    else
        moveElement(uuid, outcome.translation, canvasSize(layout()));
}

void NativeTagTemplateEditor::dismissPopover(const QString &id) { setPresentation(QUuid(id), false); }

void NativeTagTemplateEditor::toggleBold(const QString &id)
{
    if (NativeTagElement *e = element(QUuid(id))) {
        e->bond = !e->bond;
        layoutChanged();
    }
}

void NativeTagTemplateEditor::toggleMirror(const QString &id)
{
    if (NativeTagElement *e = element(QUuid(id))) {
        e->mirrorImage = !e->mirrorImage;
        layoutChanged();
    }
}

void NativeTagTemplateEditor::setElementText(const QString &id, bool key, const QString &text)
{
    if (NativeTagElement *e = element(QUuid(id))) {
        QString &field = key ? e->elementKey : e->elementValue;
        // Returning here keeps a text field that reports back its own value from setting off
        // another round of notifications.
        if (field == text)
            return;
        field = text;
        layoutChanged();
    }
}

void NativeTagTemplateEditor::setElementKey(const QString &id, const QString &text) { setElementText(id, true, text); }
void NativeTagTemplateEditor::setElementValue(const QString &id, const QString &text) { setElementText(id, false, text); }
void NativeTagTemplateEditor::setElementFontSize(const QString &id, double value) { setFontSize(QUuid(id), value); }
void NativeTagTemplateEditor::removeElementLater(const QString &id) { deleteElement(QUuid(id)); }

// Returns false and leaves the layout alone when the text is not a number. The range is not
// checked here: a width of 0 is stored, drawn as 1 mm and refused on saving.
bool NativeTagTemplateEditor::setTagWidthText(const QString &text)
{
    const auto value = parseMillimetres(text, QLocale());
    if (!value)
        return false;
    layout().tagWidth = *value;
    layoutChanged();
    return true;
}

bool NativeTagTemplateEditor::setTagHeightText(const QString &text)
{
    const auto value = parseMillimetres(text, QLocale());
    if (!value)
        return false;
    layout().tagHeight = *value;
    layoutChanged();
    return true;
}

void NativeTagTemplateEditor::setDpi(int dpi)
{
    layout().dpi = dpi;
    layoutChanged();
}

void NativeTagTemplateEditor::setInstructionType(const QString &type)
{
    layout().instructionType = type;
    layoutChanged();
}

void NativeTagTemplateEditor::setRotate(int degrees)
{
    layout().rotate = degrees;
    layoutChanged();
}

void NativeTagTemplateEditor::setOutputMode(const QString &raw)
{
    // A mode name that is not recognised falls back to the standard mode.
    layout().setOutputMode(nativePrinterOutputModeFromRawValue(raw).value_or(NativePrinterOutputMode::standard));
    layoutChanged();
}
