/*
 * Holds the draft of one order label and carries it through editing, preview, local and server
 * storage, and test printing. Activation comes first, as it sets the account, the service client
 * and the output preference. Layout changes end in layoutChanged, which restarts a short delay
 * before a render on a background pool. Server and printer work runs in coroutines that note
 * m_generation before they wait and drop their outcome if invalidate() has replaced it since.
 * While m_isBusy is set, element edits, saves, deletions and printer work are turned away.
 */
#include "OrderLabelEditorModel.h"

#include "api/APIError.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/UnsavedWork.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "models/TextRules.h"
#include "platform/NotificationCenter.h"
#include "printing/PrintEngineError.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "printing/pipeline/PrintRuntime.h"
#include "printing/transport/PrinterService.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

// draftName and copySuffix pass through translated() when they become part of a template's name.
// The messages are handed on as they stand here.
const QString OrderLabelEditorModel::draftName = QStringLiteral("订单明细模板");
const QString OrderLabelEditorModel::copySuffix = QStringLiteral(" 副本");
const QString OrderLabelEditorModel::draftTemplateID = QStringLiteral("draft");
const QString OrderLabelEditorModel::fontAssetVersion = QStringLiteral("noto-cjk-1");
const QString OrderLabelEditorModel::mediaType = QStringLiteral("GAP");
const QString OrderLabelEditorModel::unreadableTemplateText = QStringLiteral("模板格式无法读取，请更新客户端");
const QString OrderLabelEditorModel::elementLimitText = QStringLiteral("最多添加 64 个元素");
const QString OrderLabelEditorModel::waitText = QStringLiteral("请等待当前操作完成");
const QString OrderLabelEditorModel::discardTitle = QStringLiteral("有未保存的修改");
const QString OrderLabelEditorModel::discardMessage = QStringLiteral("继续将放弃当前模板的未保存修改。");
const QString OrderLabelEditorModel::discardConfirm = QStringLiteral("放弃修改");
const QString OrderLabelEditorModel::warningIcon = QStringLiteral("exclamationmark");
const QString OrderLabelEditorModel::savedText = QStringLiteral("订单模板保存成功");
const QString OrderLabelEditorModel::goneTitle = QStringLiteral("模板已被删除");
const QString OrderLabelEditorModel::goneMessage =
    QStringLiteral("这个模板已在其他地方删除，当前草稿无法再保存到它。要把草稿另存为新模板吗？");
const QString OrderLabelEditorModel::goneConfirm = QStringLiteral("另存为新模板");
const QString OrderLabelEditorModel::changedTitle = QStringLiteral("模板已在其他地方修改");
const QString OrderLabelEditorModel::changedMessage =
    QStringLiteral("载入最新版本将放弃当前草稿的修改。想保留草稿，请取消后用“复制模板”另存。");
const QString OrderLabelEditorModel::changedConfirm = QStringLiteral("载入最新版本");
const QString OrderLabelEditorModel::serviceSaidPattern = QStringLiteral("服务返回：{0}");
const QString OrderLabelEditorModel::deletedText = QStringLiteral("订单模板已删除");
const QString OrderLabelEditorModel::invalidTemplateText = QStringLiteral("模板数据无效，无法应用");
const QString OrderLabelEditorModel::appliedText = QStringLiteral("已设为当前店铺订单模板");
const QString OrderLabelEditorModel::connectedText = QStringLiteral("打印机连接成功");
const QString OrderLabelEditorModel::disconnectedText = QStringLiteral("打印机已断开");
const QString OrderLabelEditorModel::noPrinterText = QStringLiteral("请先连接 USB 打印机");
const QString OrderLabelEditorModel::pickedNotConnectedText = QStringLiteral("所选打印机未连接，请先连接后再测试打印");
const QString OrderLabelEditorModel::testPrintSentText = QStringLiteral("示例订单标签已发送");

namespace {
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");
const QString kInfo = QStringLiteral("info");

QString translated(const QString &text) { return L10n::tr(text); }

// Preview renders leave the UI thread here; each model runs at most one at a time.
QThreadPool &previewPool()
{
    // Created on first use, shared by all models and never deleted, so no static destructor waits
    // for its threads at exit. Half the cores are used but at least two threads: 8 cores give 4,
    // and 1 or 2 cores give 2.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return *pool;
}
} // namespace

OrderLabelEditorOperations OrderLabelEditorOperations::application()
{
    // Binds the four operations to the shared printer service and print queue. A model can be
    // given another set, and it tests each function for being empty before it calls it.
    OrderLabelEditorOperations operations;
    operations.listPrinters = []() -> QCoro::Task<PrinterListResult> {
        auto listing = PrinterService::shared().listPrinters();
        PrinterListResult result = co_await std::move(listing);
        co_return result;
    };
    operations.connect = [](QString id) -> QCoro::Task<PrinterDevice> {
        auto connecting = PrinterService::shared().connect(id);
        PrinterDevice device = co_await std::move(connecting);
        co_return device;
    };
    operations.disconnect = []() -> QCoro::Task<> {
        auto disconnecting = PrinterService::shared().disconnect();
        co_await std::move(disconnecting);
    };
    operations.submit = [](QList<ResolvedPrintJobV3> jobs, QString printerId, QString printerName,
                           PrintCancellationPtr cancellation) -> QCoro::Task<PrintBatchResult> {
        auto submitting = PrintRuntime::queue().submit(std::move(jobs), std::move(printerId),
                                                             std::move(printerName), std::nullopt, cancellation);
        PrintBatchResult result = co_await std::move(submitting);
        co_return result;
    };
    return operations;
}

// ---- Binding ------------------------------------------------------------------------------

bool OrderLabelElementBinding::isValid() const
{
    // A binding lapses when the account or shop is activated anew, or when the inspector closes or
    // moves to another element. The inspection token matters when the same element is closed and
    // opened again: the id matches once more, but a binding from the first opening must stay dead.
    return m_model && m_model->m_generation == m_generation && m_model->m_inspectionGeneration == m_inspection
           && m_model->m_inspectingElementID == m_id;
}

OrderLabelElement OrderLabelElementBinding::get() const
{
    // A lapsed binding still answers, with the element as it was when the binding was made, so a
    // control on its way out has a value to read. set() does the opposite and drops the write.
    if (!isValid())
        return m_snapshot;
    return m_model->element(m_id).value_or(m_snapshot);
}

void OrderLabelElementBinding::set(const OrderLabelElement &element) const
{
    if (isValid())
        m_model->updateElement(m_id, element);
}

// ---- State, activation and loading ----------------------------------------------------------

OrderLabelEditorModel::OrderLabelEditorModel(OrderLabelLocalStore local, OrderLabelEditorOperations operations,
                                             OrderLabelShopSessions &sessions, QObject *parent)
    : QObject(parent),
      m_local(local),
      m_operations(std::move(operations)),
      m_sessions(&sessions),
      m_name(translated(draftName)),
      m_layout(OrderLabelLayout::standard(translated)),
      m_generation(QUuid::createUuid()),
      m_inspectionGeneration(QUuid::createUuid()),
      m_renderGeneration(QUuid::createUuid()),
      m_printCancellation(std::make_shared<PrintCancellation>()),
      m_originalLayout(m_layout),
      m_originalName(m_name)
{
    m_previewDelay.setSingleShot(true);
    m_previewDelay.setTimerType(Qt::PreciseTimer);
    m_previewDelay.setInterval(previewDelayMs);
    // m_previewToken is the generation noted by the last refreshPreview(). If m_renderGeneration
    // has moved on without a new delay, there is nothing left to draw for this timeout.
    connect(&m_previewDelay, &QTimer::timeout, this, [this] {
        const QUuid token = m_previewToken;
        if (token != m_renderGeneration)
            return;
        // A render still under way finishes first; its result is dropped, then this one starts.
        if (m_renderRunning)
            m_startAfterRender = token;
        else
            startPreviewRender(token);
    });
    // Every change of the layout is previewed again, as the editor screen asks.
    connect(this, &OrderLabelEditorModel::layoutChanged, this, &OrderLabelEditorModel::refreshPreview);
    // The notification carries a user id. The end of another account's session leaves this draft
    // alone.
    NotificationCenter::defaultCenter().observe(AppState::sessionWillClearNotification, this,
                                                [this](const QVariant &object) {
                                                    if (object.typeId() == QMetaType::QString
                                                        && object.toString() == m_userID)
                                                        invalidate();
                                                });
    // The registered question is held outside the model, so it refers to the model weakly and
    // answers with nothing once the model is gone.
    QPointer<OrderLabelEditorModel> self(this);
    UnsavedWork::shared().add(m_quitQuestion, [self]() -> QStringList {
        // A save or print under way cannot be asked about; quitting goes on as before.
        if (!self || !self->isDirty() || self->m_isBusy)
            return {};
        return {UnsavedWork::orderLabelTemplate};
    });
}

OrderLabelEditorModel::~OrderLabelEditorModel()
{
    UnsavedWork::shared().remove(m_quitQuestion);
    // A test print still suspended in the queue stops at its next check.
    m_printCancellation->cancel();
    // A render under way draws with the application's fonts: it ends before the model (and with
    // the last model, the application) goes.
    if (m_renderRunning)
        previewPool().waitForDone();
}

void OrderLabelEditorModel::toast(const QString &text, const QString &kind) { m_notices->show(text, kind); }

void OrderLabelEditorModel::toastFailure(const std::exception_ptr &failure) { m_notices->showFailure(failure); }

void OrderLabelEditorModel::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT activityChanged();
}

void OrderLabelEditorModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT activityChanged();
}

void OrderLabelEditorModel::setTemplates(QList<OrderLabelTemplate> templates)
{
    m_templates = std::move(templates);
    Q_EMIT templatesChanged();
}

void OrderLabelEditorModel::setSelection(std::optional<QString> selected, std::optional<QString> inspecting)
{
    // The token changes only with the inspected element. Removing some other element, for example,
    // keeps the inspector's binding alive.
    if (inspecting != m_inspectingElementID)
        m_inspectionGeneration = QUuid::createUuid();
    if (selected == m_selectedElementID && inspecting == m_inspectingElementID)
        return;
    m_selectedElementID = std::move(selected);
    m_inspectingElementID = std::move(inspecting);
    Q_EMIT selectionChanged();
}

// Stores without comparing and always leads to a new preview. setLayout() and updateElement()
// therefore return early when nothing differs.
void OrderLabelEditorModel::storeLayout(OrderLabelLayout layout)
{
    m_layout = std::move(layout);
    Q_EMIT draftChanged();
    Q_EMIT layoutChanged();
}

void OrderLabelEditorModel::setName(const QString &name)
{
    // The parameter hides the name() method, so this-> is needed to compare with the current name.
    if (this->name() == name)
        return;
    m_name = name;
    Q_EMIT draftChanged();
}

void OrderLabelEditorModel::setLayout(const OrderLabelLayout &layout)
{
    if (m_layout == layout)
        return;
    storeLayout(layout);
}

// The output preference is not part of the draft: it is stored at once and never makes isDirty()
// true. The preview's resolution is taken from it, hence the new render.
void OrderLabelEditorModel::setOutput(const OrderLabelOutputPreference &output)
{
    if (m_output == output)
        return;
    m_output = output;
    Q_EMIT outputChanged();
    saveOutput();
    refreshPreview();
}

void OrderLabelEditorModel::setSelectedPrinterID(const QString &id)
{
    if (m_selectedPrinterID == id)
        return;
    m_selectedPrinterID = id;
    Q_EMIT printersChanged();
}

// Makes the present name and layout the baseline that isDirty() compares with. With unsaved set,
// the draft counts as dirty even though it equals that baseline, as for a copy nobody has saved
// yet. The fields must hold their new values before this is called.
void OrderLabelEditorModel::resetOriginal(bool unsaved)
{
    m_originalName = m_name;
    m_originalLayout = m_layout;
    m_unsavedDraft = unsaved;
    Q_EMIT draftChanged();
}

// Ends everything tied to the current account or shop. A render already running is not stopped:
// m_renderRunning stays set until it reports back, and the new m_renderGeneration makes its result
// be dropped. The name, layout and output preference are left as they are.
void OrderLabelEditorModel::invalidate()
{
    m_previewDelay.stop();
    m_startAfterRender.reset();
    // The old token is cancelled before it is replaced. A test print under way keeps its own
    // reference to the old one and sees the cancellation, while the next print starts with a fresh
    // token.
    m_printCancellation->cancel();
    m_printCancellation = std::make_shared<PrintCancellation>();
    m_generation = QUuid::createUuid();
    m_renderGeneration = QUuid::createUuid();
    m_api.reset();
    m_userID.clear();
    m_platform.clear();
    m_shopID.clear();
    m_printer.reset();
    m_isManagement = false;
    m_printers.clear();
    m_selectedPrinterID.clear();
    m_connectedPrinterID.clear();
    m_unsavedDraft = false;
    // Cleared here because a coroutine that finds m_generation changed returns without touching
    // either flag. Otherwise the model would stay busy or loading for good.
    m_isLoading = false;
    m_isBusy = false;
    m_templates.clear();
    m_currentTemplateID.reset();
    setSelection(std::nullopt, std::nullopt);
    m_syncError.reset();
    m_previewImage = QImage();
    m_warnings.clear();
    m_previewError.reset();
    Q_EMIT activityChanged();
    Q_EMIT templatesChanged();
    Q_EMIT printersChanged();
    Q_EMIT draftChanged();
    Q_EMIT outputChanged();
    Q_EMIT previewChanged();
}

// An empty user id only clears the model. For a new account the local templates are shown first,
// then the server's list is read, then the printers.
QCoro::Task<void> OrderLabelEditorModel::activateManagement(QString userID, std::optional<APIClient> api)
{
    if (userID.isEmpty()) {
        invalidate();
        co_return;
    }
    QPointer<OrderLabelEditorModel> self(this);
    // The same account again keeps its draft, selection and templates. It only takes over the new
    // service client and looks for printers.
    if (m_isManagement && m_userID == userID) {
        m_api = std::move(api);
        auto printers = refreshPrinters();
        co_await std::move(printers);
        co_return;
    }
    invalidate();
    m_isManagement = true;
    m_userID = userID;
    m_api = std::move(api);
    // Must be read after invalidate(), which replaces m_generation. A token taken earlier would
    // make this run look outdated after its first wait.
    const QUuid token = m_generation;
    m_output = m_local.managementOutput(userID);
    Q_EMIT activityChanged();
    Q_EMIT outputChanged();
    setTemplates(m_local.templates(userID));
    if (!m_templates.isEmpty())
        edit(m_templates.first());
    else
        newDraft(false, false);

    auto loading = reload();
    co_await std::move(loading);
    // The pointer is tested first, since reading m_generation of a destroyed model is not allowed.
    // The same pair of checks follows the other waits in this class.
    if (!self || m_generation != token)
        co_return;
    // The server's first template opens unless the merchant already changed or opened something.
    if (!m_editingID && !isDirty() && !m_templates.isEmpty())
        edit(m_templates.first());
    auto printers = refreshPrinters();
    co_await std::move(printers);
}

// Starts afresh on every call, even for the same shop. invalidate() leaves m_isManagement false,
// which makes saveOutput() store per shop and lets a template be applied. The printer comes from
// the caller, so none is looked for here.
QCoro::Task<void> OrderLabelEditorModel::activate(QString userID, QString platform, QString shopID,
                                                  std::optional<APIClient> api,
                                                  std::optional<PrinterDevice> printer)
{
    invalidate();
    m_userID = userID;
    m_platform = platform;
    m_shopID = shopID;
    m_api = std::move(api);
    m_printer = std::move(printer);
    m_output = m_local.selectionOutput(userID, platform, shopID);
    m_currentTemplateID = m_output.templateID;
    Q_EMIT outputChanged();
    Q_EMIT activityChanged();
    setTemplates(m_local.templates(userID));
    // The shop's preference names a template by id. If the local list does not hold that id, or
    // none is set, the standard layout opens as a draft that does not count as unsaved.
    const auto chosen = std::find_if(m_templates.cbegin(), m_templates.cend(), [this](const OrderLabelTemplate &t) {
        return m_currentTemplateID && t.id == *m_currentTemplateID;
    });
    if (chosen != m_templates.cend())
        edit(*chosen);
    else
        newDraft(false, false);
    auto loading = reload();
    co_await std::move(loading);
}

QCoro::Task<void> OrderLabelEditorModel::reload()
{
    // A second call during a load returns at once and does not wait for the first. A busy model is
    // refused too, so save() has to release m_isBusy before it calls this.
    if (!m_api || m_isLoading || m_isBusy)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    const QString userID = m_userID;
    // Taken before the request goes out, so that saveTemplates() can tell whether the local list
    // was written in the meantime.
    const QString expected = m_local.epoch(userID);
    setLoading(true);
    // The failure is kept and dealt with after the generation check, so a request from an earlier
    // account reports nothing to the present one.
    std::exception_ptr failure;
    std::optional<QList<OrderLabelTemplate>> answer;
    try {
        auto listing = OrderLabelTemplateService(*m_api).list();
        answer = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    if (answer) {
        // A local write while the request was out wins: its copy is shown instead of the answer.
        if (m_local.saveTemplates(*answer, userID, expected))
            setTemplates(*answer);
        else
            setTemplates(m_local.templates(userID));
        m_syncError.reset();
    } else if (!AppCancellation::isCancellation(failure)) {
        // A cancelled request says nothing about the service, so it leaves an earlier error as it
        // was.
        m_syncError = UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
    }
    m_isLoading = false;
    Q_EMIT activityChanged();
}

QCoro::Task<void> OrderLabelEditorModel::refreshPrinters()
{
    if (m_isBusy || !m_operations.listPrinters)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    std::exception_ptr failure;
    std::optional<PrinterListResult> listing;
    try {
        auto listed = m_operations.listPrinters();
        listing = co_await std::move(listed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    if (!listing) {
        toastFailure(failure);
        co_return;
    }
    m_printers = listing->devices;
    m_connectedPrinterID = listing->selectedId.value_or(QString());
    const auto listed = [this](const QString &id) {
        return std::any_of(m_printers.cbegin(), m_printers.cend(), [&](const PrinterDevice &d) { return d.id == id; });
    };
    // The merchant's pick stays while that printer is still listed. Otherwise the connected
    // printer is picked, then the first in the list, then none. With B picked and only A and C
    // listed, C is taken if it is connected and A if nothing is.
    if (!listed(m_selectedPrinterID)) {
        if (listing->selectedId)
            m_selectedPrinterID = *listing->selectedId;
        else
            m_selectedPrinterID = m_printers.isEmpty() ? QString() : m_printers.first().id;
    }
    // m_printer follows the connected printer and not the picked one. It stays empty when the
    // connected id is missing from the list, and the preview profile is then chosen without a
    // device.
    m_printer.reset();
    for (const PrinterDevice &device : std::as_const(m_printers)) {
        if (device.id == m_connectedPrinterID) {
            m_printer = device;
            break;
        }
    }
    Q_EMIT printersChanged();
    refreshPreview();
}

// Runs the action at once for a clean draft, after consent for a dirty one, and not at all while
// an operation is under way.
void OrderLabelEditorModel::requestLeave(std::function<void()> action)
{
    if (m_isBusy) {
        toast(waitText, kInfo);
        return;
    }
    if (!isDirty()) {
        action();
        return;
    }
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    AppConfirmationCenter::shared().present(
        discardTitle, discardMessage, discardConfirm, warningIcon, AppConfirmationTone::destructive,
        [self, token, action = std::move(action)] {
            // The question may stay open for a while. If the account changed or an operation began
            // meanwhile, the consent no longer fits and the action is dropped.
            if (!self || self->m_generation != token || self->m_isBusy)
                return;
            // The draft is put back before the action runs, so an action that asks isDirty() again
            // finds nothing unsaved. A stored template returns to its baseline, and a draft
            // without an id becomes the standard one.
            if (self->m_editingID) {
                self->m_name = self->m_originalName;
                self->storeLayout(self->m_originalLayout);
            } else {
                self->newDraft(false, false);
            }
            self->m_unsavedDraft = false;
            self->setSelection(std::nullopt, std::nullopt);
            Q_EMIT self->draftChanged();
            action();
        });
}

// ---- Element editing ----------------------------------------------------------------------

bool OrderLabelEditorModel::isDirty() const
{
    // Compared by value, so an element moved away and back to its old place leaves the draft
    // clean.
    return m_unsavedDraft || m_layout != m_originalLayout || m_name != m_originalName;
}

void OrderLabelEditorModel::edit(const OrderLabelTemplate &stored)
{
    // Decoded before any field changes: an unreadable template leaves the open draft as it was.
    const std::optional<OrderLabelLayout> decoded = stored.layout();
    if (!decoded) {
        toast(unreadableTemplateText, kError);
        return;
    }
    m_name = stored.templateName;
    m_layout = *decoded;
    m_editingID = stored.id;
    m_revision = stored.revision;
    // The baseline is set before any signal goes out, so listeners to draftChanged already find
    // the draft clean. That is why the fields above are assigned directly and not through
    // setName() and setLayout().
    resetOriginal(false);
    setSelection(std::nullopt, std::nullopt);
    Q_EMIT layoutChanged();
}

void OrderLabelEditorModel::newDraft(bool copy, bool userInitiated)
{
    // A copy keeps the current layout and always counts as unsaved. A blank draft does so only
    // when the merchant asked for it, so one opened as a fallback can be left without a question.
    bool unsaved = userInitiated;
    if (copy) {
        // Named in the merchant's language, like every other text the editor makes up.
        m_name = m_name.left(TextRules::graphemePrefixLength(m_name, copyNameLength)) + translated(copySuffix);
        unsaved = true;
    } else {
        m_layout = OrderLabelLayout::standard(translated);
        m_name = translated(draftName);
    }
    // Without an id and a revision, the next save is sent as a new template and leaves the one
    // copied from untouched.
    m_editingID.reset();
    m_revision.reset();
    setSelection(std::nullopt, std::nullopt);
    resetOriginal(unsaved);
    Q_EMIT layoutChanged();
}

bool OrderLabelEditorModel::hasElement(const QString &id) const
{
    return std::any_of(m_layout.elements.cbegin(), m_layout.elements.cend(),
                       [&](const OrderLabelElement &e) { return e.id == id; });
}

// Rounds to the nearest grid line, with halves going away from zero. If gridUm were 500, 740 would
// give 500, 750 would give 1000 and -750 would give -1000.
qint64 OrderLabelEditorModel::snap(double um)
{
    // Far beyond any page; keeps the conversion defined.
    const double bounded = std::clamp(um, -1e12, 1e12);
    return qint64(std::round(bounded / double(gridUm))) * gridUm;
}

std::pair<qint64, qint64> OrderLabelEditorModel::placed(double xUm, double yUm, qint64 roomX, qint64 roomY)
{
    // NaN passes through the clamp in snap(), and converting it to an integer is undefined, so
    // such a position becomes the page's origin.
    if (!std::isfinite(xUm) || !std::isfinite(yUm))
        return {0, 0};
    // Snapped first and limited afterwards, so an element can sit flush with the far edge even off
    // the grid. With a grid of 500 and room for 1230, a value of 1400 snaps to 1500 and ends at
    // 1230.
    const auto axis = [](double value, qint64 room) { return std::max<qint64>(0, std::min(snap(value), room)); };
    return {axis(xUm, roomX), axis(yUm, roomY)};
}

double OrderLabelEditorModel::scaleFactor() const
{
    // On a page shown upside down, a drag to the right moves the element to the left in label
    // coordinates. The negative factor turns both axes at once.
    return m_output.rotation == 180 ? -pointsPerMicrometre : pointsPerMicrometre;
}

void OrderLabelEditorModel::add(const OrderLabelLibraryItem &item, std::optional<QPointF> point)
{
    if (m_isBusy)
        return;
    if (m_layout.elements.size() >= maxElements) {
        toast(elementLimitText, kError);
        return;
    }
    OrderLabelElement created = item.makeElement(m_layout.widthUm, m_layout.heightUm, translated);
    // The point is where the element's centre should land, in view points. At 180 degrees it is
    // mirrored first: on a page 100000 wide, a drop at 30000 means 70000. An element 20000 wide
    // then starts at 60000, within its room of 80000. One larger than the page has no room and
    // starts at 0.
    if (point) {
        double x = point->x() / pointsPerMicrometre;
        double y = point->y() / pointsPerMicrometre;
        if (m_output.rotation == 180) {
            x = double(m_layout.widthUm) - x;
            y = double(m_layout.heightUm) - y;
        }
        const auto [px, py] = placed(x - double(created.widthUm) / 2.0, y - double(created.heightUm) / 2.0,
                                     std::max<qint64>(0, m_layout.widthUm - created.widthUm),
                                     std::max<qint64>(0, m_layout.heightUm - created.heightUm));
        created.xUm = px;
        created.yUm = py;
    }
    OrderLabelLayout changed = m_layout;
    changed.elements.append(created);
    setSelection(created.id, std::nullopt);
    storeLayout(std::move(changed));
}

std::optional<OrderLabelElement> OrderLabelEditorModel::element(const QString &id) const
{
    for (const OrderLabelElement &e : m_layout.elements) {
        if (e.id == id)
            return e;
    }
    return std::nullopt;
}

// Notes the present tokens, so inspectElement() has to come before this call: a binding for an
// element that is not being inspected is lapsed from the start. The const_cast is needed because
// the binding writes through the model later.
OrderLabelElementBinding OrderLabelEditorModel::elementBinding(const QString &id, const OrderLabelElement &snapshot) const
{
    OrderLabelElementBinding binding;
    binding.m_model = const_cast<OrderLabelEditorModel *>(this);
    binding.m_generation = m_generation;
    binding.m_inspection = m_inspectionGeneration;
    binding.m_id = id;
    binding.m_snapshot = snapshot;
    return binding;
}

void OrderLabelEditorModel::updateElement(const QString &id, const OrderLabelElement &element)
{
    // The element must keep its id. A write under another id could leave two elements that the
    // lookups here cannot tell apart.
    if (m_isBusy || element.id != id)
        return;
    const auto found = std::find_if(m_layout.elements.cbegin(), m_layout.elements.cend(),
                                    [&](const OrderLabelElement &e) { return e.id == id; });
    if (found == m_layout.elements.cend() || *found == element)
        return;
    OrderLabelLayout changed = m_layout;
    // The index is worked out from iterators of m_layout and applied to the copy, whose list gets
    // storage of its own when it is written to.
    changed.elements[found - m_layout.elements.cbegin()] = element;
    storeLayout(std::move(changed));
}

void OrderLabelEditorModel::selectElement(const QString &id)
{
    if (m_isBusy || !hasElement(id))
        return;
    // Selecting another element closes the inspector, while selecting the inspected one keeps it
    // open.
    std::optional<QString> inspecting = m_inspectingElementID;
    if (inspecting && *inspecting != id)
        inspecting.reset();
    setSelection(id, inspecting);
}

void OrderLabelEditorModel::inspectElement(const QString &id)
{
    if (m_isBusy || !hasElement(id))
        return;
    setSelection(id, id);
}

void OrderLabelEditorModel::closeInspector() { setSelection(m_selectedElementID, std::nullopt); }

void OrderLabelEditorModel::clearSelection() { setSelection(std::nullopt, std::nullopt); }

void OrderLabelEditorModel::removeElement(const QString &id)
{
    if (m_isBusy || !hasElement(id))
        return;
    // Selection and inspector let go of the element before it leaves the layout, so listeners to
    // layoutChanged find no selection that points at a removed element.
    std::optional<QString> inspecting = m_inspectingElementID;
    if (inspecting == id)
        inspecting.reset();
    std::optional<QString> selected = m_selectedElementID;
    if (selected == id)
        selected.reset();
    setSelection(selected, inspecting);
    OrderLabelLayout changed = m_layout;
    changed.elements.removeIf([&](const OrderLabelElement &e) { return e.id == id; });
    storeLayout(std::move(changed));
}

// start is the position in micrometres that the whole translation, in view points, is added to. If
// the caller keeps one start for a drag, snapping does not build up: steps smaller than half a
// grid cell still add up to a move.
void OrderLabelEditorModel::move(const QString &id, QPointF start, QSizeF translation)
{
    if (m_isBusy)
        return;
    const std::optional<OrderLabelElement> current = element(id);
    if (!current)
        return;
    const double f = scaleFactor();
    const auto [x, y] = placed(start.x() + translation.width() / f, start.y() + translation.height() / f,
                               std::max<qint64>(0, m_layout.widthUm - current->widthUm),
                               std::max<qint64>(0, m_layout.heightUm - current->heightUm));
    if (current->xUm == x && current->yUm == y)
        return;
    OrderLabelElement moved = *current;
    moved.xUm = x;
    moved.yUm = y;
    updateElement(id, moved);
}

void OrderLabelEditorModel::resize(const QString &id, const OrderLabelElement &start, QSizeF translation,
                                   OrderLabelResizeHandle handle)
{
    if (m_isBusy || start.id != id || !hasElement(id))
        return;
    // The resize is worked out from start and not from the element now in the layout. The
    // resolution is the one the preview uses for the connected printer, so both follow the same
    // profile.
    const qint64 dpi = m_output.previewProfile(m_printer).dpi;
    updateElement(id, OrderLabelCanvasGeometry::resizedElement(start, translation, handle, m_layout,
                                                               m_output.rotation, dpi));
}

// ---- Save, delete, use and printers ------------------------------------------------------------

QCoro::Task<void> OrderLabelEditorModel::save()
{
    if (!m_api || m_isBusy || m_isLoading)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    const QString userID = m_userID;
    // Set before the first wait, so a second press of save returns at the check above and the
    // draft's elements stay as they were sent.
    setBusy(true);
    std::exception_ptr failure;
    std::optional<OrderLabelTemplate> stored;
    try {
        auto saving = OrderLabelTemplateService(*m_api).save(m_editingID, name(), m_layout, m_revision);
        stored = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    if (stored) {
        // The list is read again from the local store, under the user id noted before the wait.
        // The saved template replaces its older copy and moves to the front.
        QList<OrderLabelTemplate> list = m_local.templates(userID);
        list.removeIf([&](const OrderLabelTemplate &t) { return t.id == stored->id; });
        list.prepend(*stored);
        setTemplates(list);
        m_local.saveTemplates(list, userID);
        m_syncError.reset();
        // Takes over the id and revision the service returned. A first save thereby turns the
        // draft into a stored template, and the next save is sent against the new revision.
        edit(*stored);
        toast(savedText, kSuccess);
        setBusy(false);
        co_return;
    }
    // Released before the reload below, which does nothing while the model is busy.
    setBusy(false);
    // A new draft has no counterpart on the server to compare with, and a cancelled save was not
    // refused, so neither leads to a question.
    if (!m_editingID || AppCancellation::isCancellation(failure)) {
        toastFailure(failure);
        co_return;
    }
    // A refused revision never saves again: read what the service holds now and say what can work.
    // The failure is told once: inside the question when one is asked, as a toast otherwise.
    const QString id = *m_editingID;
    // Noted before the reload, to be compared with what the service holds now. A draft opened at
    // revision 3 with 4 on the server leads to the question about loading the latest version; if
    // the server still has 3, something else failed and the toast tells it.
    const std::optional<qint64> revision = m_revision;
    auto reading = reload();
    co_await std::move(reading);
    if (!self)
        co_return;
    // With another template open, a failed reload or a new operation under way, the list cannot
    // explain the refusal, so only the failure itself is told.
    if (m_generation != token || m_editingID != id || m_syncError || m_isBusy) {
        toastFailure(failure);
        co_return;
    }
    const auto current = std::find_if(m_templates.cbegin(), m_templates.cend(),
                                      [&](const OrderLabelTemplate &t) { return t.id == id; });
    if (current == m_templates.cend()) {
        AppConfirmationCenter::shared().present(goneTitle, withFailure(goneMessage, failure), goneConfirm, warningIcon,
                                                AppConfirmationTone::primary,
                                                [self, token, id] {
                                                    if (!self || self->m_generation != token || self->m_editingID != id)
                                                        return;
                                                    // With no id the save below creates a new template.
                                                    // The draft is marked unsaved first, so it still
                                                    // counts as dirty if that save fails too.
                                                    self->m_editingID.reset();
                                                    self->m_revision.reset();
                                                    self->m_unsavedDraft = true;
                                                    Q_EMIT self->draftChanged();
                                                    detach(self->save());
                                                });
    } else if (current->revision != revision) {
        // Copied, because a later reload may replace m_templates while the question is open.
        const OrderLabelTemplate latest = *current;
        AppConfirmationCenter::shared().present(changedTitle, withFailure(changedMessage, failure), changedConfirm,
                                                warningIcon, AppConfirmationTone::destructive, [self, token, id, latest] {
                                                    if (!self || self->m_generation != token || self->m_editingID != id ||
                                                        self->m_isBusy)
                                                        return;
                                                    self->edit(latest);
                                                });
    } else {
        toastFailure(failure);
    }
}

QString OrderLabelEditorModel::withFailure(const QString &message, const std::exception_ptr &failure)
{
    // Translated line by line when shown; the service's words stay exactly as the service wrote them.
    const QString said = UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
    bool fromService = false;
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null
    // here, and save() calls this only after a failure. Business errors are framed as the
    // service's own words, and others keep the mapped text.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        fromService = error.kind() == APIError::Kind::business || error.kind() == APIError::Kind::structuredBusiness;
    } catch (...) {
    }
    const QString told = fromService ? AppText::fill(serviceSaidPattern, {AppText::verbatim(said)}) : said;
    return message + QStringLiteral("\n\n") + told;
}

// The template is taken by value: the coroutine still needs its id after the wait, when the list
// it came from may have been replaced.
QCoro::Task<void> OrderLabelEditorModel::deleteTemplate(OrderLabelTemplate stored)
{
    if (!m_api || m_isBusy || m_isLoading)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    const QString userID = m_userID;
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto deleting = OrderLabelTemplateService(*m_api).deleteTemplate(stored.id, stored.revision);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    if (!failure) {
        QList<OrderLabelTemplate> list = m_local.templates(userID);
        list.removeIf([&](const OrderLabelTemplate &t) { return t.id == stored.id; });
        setTemplates(list);
        m_local.saveTemplates(list, userID);
        // The open draft would otherwise keep the id of a template that no longer exists, and its
        // next save would be sent against it.
        if (m_editingID == stored.id)
            newDraft(false, false);
        toast(deletedText, kSuccess);
    } else {
        toastFailure(failure);
    }
    setBusy(false);
}

bool OrderLabelEditorModel::shopBound() const
{
    // A template can be applied only where there is a shop to apply it to; management mode has
    // none.
    return !m_isManagement && !m_userID.isEmpty() && !m_platform.isEmpty() && !m_shopID.isEmpty();
}

void OrderLabelEditorModel::useTemplate(const OrderLabelTemplate &stored)
{
    if (!shopBound())
        return;
    // layout() decodes and validates; a template it cannot give back is not applied.
    if (!stored.layout()) {
        toast(invalidTemplateText, kError);
        return;
    }
    // Only the id goes into the shop's preference. The draft on screen does not change, so no new
    // preview is asked for.
    m_output.templateID = stored.id;
    m_currentTemplateID = stored.id;
    Q_EMIT outputChanged();
    saveOutput();
    toast(appliedText, kSuccess);
}

void OrderLabelEditorModel::useBuiltin()
{
    if (!shopBound())
        return;
    // An empty template id in the preference stands for the built-in layout.
    m_output.templateID.reset();
    m_currentTemplateID.reset();
    Q_EMIT outputChanged();
    saveOutput();
}

void OrderLabelEditorModel::saveOutput()
{
    // Management keeps one preference per account, a shop one for each account, platform and shop.
    if (m_isManagement)
        m_local.saveManagementOutput(m_output, m_userID);
    else
        m_local.saveShopOutput(m_output, m_userID, m_platform, m_shopID);
}

QCoro::Task<void> OrderLabelEditorModel::connectPrinter()
{
    if (m_isBusy || m_selectedPrinterID.isEmpty() || !m_operations.connect)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    setBusy(true);
    std::exception_ptr failure;
    std::optional<PrinterDevice> device;
    try {
        auto connecting = m_operations.connect(m_selectedPrinterID);
        device = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    if (device) {
        // The id comes from the device the service returned, not from the pick. The preview is
        // drawn again because its resolution depends on the connected printer.
        m_connectedPrinterID = device->id;
        m_printer = device;
        Q_EMIT printersChanged();
        refreshPreview();
        toast(connectedText, kSuccess);
    } else {
        toastFailure(failure);
    }
    setBusy(false);
}

QCoro::Task<void> OrderLabelEditorModel::disconnectPrinter()
{
    if (m_isBusy || !m_operations.disconnect)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto disconnecting = m_operations.disconnect();
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != token)
        co_return;
    setBusy(false);
    if (failure) {
        toastFailure(failure);
        co_return;
    }
    // The list and the merchant's pick stay, so the same printer can be connected again without a
    // new search.
    m_connectedPrinterID.clear();
    m_printer.reset();
    Q_EMIT printersChanged();
    refreshPreview();
    toast(disconnectedText, kInfo);
}

// ---- Preview and test print ---------------------------------------------------------------------

void OrderLabelEditorModel::refreshPreview()
{
    // A new generation makes the result of any render under way outdated, and restarting the timer
    // joins quick changes: three edits, each within the delay of the one before, cause one render
    // after the last.
    m_renderGeneration = QUuid::createUuid();
    m_previewToken = m_renderGeneration;
    m_startAfterRender.reset();
    m_previewDelay.start();
}

void OrderLabelEditorModel::startPreviewRender(QUuid token)
{
    m_renderRunning = true;
    ++m_renderCount;
    // Everything the worker needs is copied here on the UI thread. The worker itself never reads
    // the model and only passes the weak pointer along.
    const OrderLabelRenderContext context = OrderLabelRenderContext::sample(m_layout, false, translated);
    const qint64 dpi = m_output.previewProfile(m_printer).dpi;
    QPointer<OrderLabelEditorModel> self(this);
    Q_EMIT previewRenderStarted();
    previewPool().start([self, token, context, dpi] {
        PreviewSnapshot snapshot;
        try {
            OrderLabelRenderer renderer;
            OrderLabelRenderResult result = renderer.render(context, dpi, true);
            snapshot.image = result.bitmap.orderPreviewImage();
            snapshot.warnings = result.warnings;
        } catch (const AppError &error) {
            snapshot.error = error.userMessage();
        } catch (const std::exception &error) {
            snapshot.error = UserFacingErrorMapper::message(error, AppToastCenter::genericFailureText);
        }
        // Back on the UI thread; the model may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, snapshot = std::move(snapshot)]() mutable {
                if (self)
                    self->finishPreviewRender(token, std::move(snapshot));
            },
            Qt::QueuedConnection);
    });
}

void OrderLabelEditorModel::finishPreviewRender(QUuid token, PreviewSnapshot snapshot)
{
    // Cleared for every result, also an outdated one, or no later render could start.
    m_renderRunning = false;
    if (token == m_renderGeneration) {
        // An error also clears the image and warnings, so an older label is not shown next to the
        // message.
        m_previewImage = snapshot.error ? QImage() : std::move(snapshot.image);
        m_warnings = snapshot.error ? QStringList() : snapshot.warnings;
        m_previewError = snapshot.error;
        Q_EMIT previewChanged();
        Q_EMIT previewPublished();
    }
    // Suppose A is rendering when B's delay runs out: B is noted here, A's result is dropped and B
    // starts. If C was asked for in between, refreshPreview() has already removed B and C waits
    // for its own delay.
    if (m_startAfterRender) {
        const QUuid next = *m_startAfterRender;
        m_startAfterRender.reset();
        if (next == m_renderGeneration)
            startPreviewRender(next);
    }
}

// Prints the draft with sample data on the connected printer. In shop mode the print counts as an
// execution of that shop's session from beginExecution() on, so each later exit has to call
// finish(). Management mode has no session and leaves key empty.
QCoro::Task<void> OrderLabelEditorModel::testPrint()
{
    if (m_isBusy || m_isLoading || m_userID.isEmpty() || !m_operations.listPrinters || !m_operations.submit)
        co_return;
    QPointer<OrderLabelEditorModel> self(this);
    const QUuid token = m_generation;
    // A reference of its own, as invalidate() cancels this token and then puts another in the
    // member.
    const PrintCancellationPtr cancellation = m_printCancellation;
    std::optional<MerchantRemarkSessionKey> key;
    if (!m_isManagement) {
        const std::optional<OrderRemarkPlatform> platform = OrderLabelShopSessions::platform(m_platform);
        if (!platform)
            co_return;
        const MerchantRemarkSessionKey bound{TextRules::trimmed(m_userID), *platform, m_shopID};
        // Only the shop session selected for that seller centre may print.
        if (!(bound == m_sessions->activeKey(m_userID, *platform)))
            co_return;
        key = bound;
    }
    // Layout, output, id and revision are copied before the first wait, so the job describes the
    // draft as it was when the print was asked for.
    const OrderLabelRenderContext context = OrderLabelRenderContext::sample(m_layout, false, translated);
    const OrderLabelOutputPreference output = m_output;
    const std::optional<QString> editingID = m_editingID;
    const std::optional<qint64> revision = m_revision;

    setBusy(true);
    // Copied out of the model so that finish() touches no member. It also has to run when the
    // model was destroyed during a wait.
    OrderLabelShopSessions *sessions = m_sessions;
    if (key)
        sessions->beginExecution(*key);
    // Every way out finishes the execution exactly once.
    bool finished = false;
    const auto finish = [&] {
        if (key && !finished)
            sessions->finishExecution(*key);
        finished = true;
    };

    // The layout is checked before any printer is asked, so an invalid one ends here with its own
    // message.
    try {
        (void)context.layout.validated();
    } catch (const AppError &error) {
        toast(error.userMessage(), kError);
        finish();
        setBusy(false);
        co_return;
    }

    ResolvedPrintJobV3 job;
    job.schemaVersion = 1;
    job.jobId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A draft that was never saved has neither id nor revision, so it goes out under
    // draftTemplateID as version 1.
    job.templateId = editingID.value_or(draftTemplateID);
    job.templateVersion = revision.value_or(1);
    job.fontAssetVersion = fontAssetVersion;
    job.preferredInstructionType = output.instruction;
    job.preferredDpi = output.dpi;
    job.label.widthUm = context.layout.widthUm;
    job.label.heightUm = context.layout.heightUm;
    job.label.rotation = output.rotation;
    job.label.mediaType = mediaType;
    job.label.gapUm = gapUm;
    job.label.gapOffsetUm = 0;
    job.label.density = density;
    job.label.copies = 1;
    job.localOrderContext = context;

    // Local copies keep both functions alive while their coroutines are suspended, even if the
    // model and its m_operations go away.
    const auto listPrinters = m_operations.listPrinters;
    const auto submit = m_operations.submit;
    std::exception_ptr failure;
    std::optional<PrinterListResult> listing;
    try {
        auto listed = listPrinters();
        listing = co_await std::move(listed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!listing) {
        // The session's execution ends in any case. The toast and the busy flag belong to the
        // model and are touched only if it still serves the same account or shop.
        finish();
        if (self && m_generation == token) {
            toastFailure(failure);
            setBusy(false);
        }
        co_return;
    }
    if (!self || m_generation != token) {
        finish();
        co_return;
    }
    // Stays empty when the service names no printer, or one that is not in its list. Both count as
    // not connected below.
    std::optional<PrinterDevice> device;
    for (const PrinterDevice &d : listing->devices) {
        if (listing->selectedId && d.id == *listing->selectedId) {
            device = d;
            break;
        }
    }
    // The card follows the printer the service holds now: another page may have connected a
    // different one since.
    if (const QString held = device ? device->id : QString(); held != m_connectedPrinterID) {
        m_connectedPrinterID = held;
        m_printer = device;
        Q_EMIT printersChanged();
    }
    if (!device) {
        toast(PrintEngineError::invalidJob(noPrinterText).userMessage(), kError);
        finish();
        setBusy(false);
        co_return;
    }
    // The label goes only to the printer the card names: the one picked, once it is connected.
    if (!m_selectedPrinterID.isEmpty() && device->id != m_selectedPrinterID) {
        toast(pickedNotConnectedText, kError);
        finish();
        setBusy(false);
        co_return;
    }

    // Used a second time, now for the submission, so it starts out empty again.
    failure = nullptr;
    try {
        auto submitting = submit({job}, device->id, device->name, cancellation);
        co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_generation == token) {
        if (failure)
            toastFailure(failure);
        else
            toast(testPrintSentText, kSuccess);
    }
    // Not tied to the model's state: the execution is over whether the print went out, failed or
    // was cancelled. The busy flag is left alone after an invalidate(), since a newer operation
    // may have set it.
    finish();
    if (self && m_generation == token)
        setBusy(false);
}
