// The tag editor: the template list, opening a template or a new one, saving and deleting.

#include "TagTemplateEditor.h"

#include "SettingsRules.h"
#include "SettingsViewModel.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/UnsavedWork.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/DetachedTask.h"
#include "core/FlexibleValues.h"
#include "platform/TypedNumber.h"

#include <QLocale>

const QString TagTemplateEditor::emptyNameMessage = QStringLiteral("请输入标签名称");
const QString TagTemplateEditor::sizeNotPositiveMessage = QStringLiteral("标签宽高必须大于 0");
const QString TagTemplateEditor::sizeBelowOneMessage = QStringLiteral("标签宽高至少 1 mm");
// AppText::fill puts the size at {0}, so a changed wording has to keep the placeholder. The same
// goes for the next pattern.
const QString TagTemplateEditor::invalidSizePattern = QStringLiteral("尺寸无效：{0}");
const QString TagTemplateEditor::roundedSizePattern = QStringLiteral("标签按整毫米打印：{0}");
const QString TagTemplateEditor::otherTemplateMessage = QStringLiteral("服务端返回了其他标签模板，请重试");
const QString TagTemplateEditor::detailPendingMessage = QStringLiteral("标签模板尚未加载完成，请稍后重试");
const QString TagTemplateEditor::connectPrinterMessage = QStringLiteral("请先在右侧打印机区域连接打印机");
const QString TagTemplateEditor::noPrintDataMessage = QStringLiteral("后端未返回打印数据");
const QString TagTemplateEditor::queueSubmittedMessage = QStringLiteral("已提交打印队列");
// Marks a dragged text as a library field. libraryRows writes it and dropOption requires it.
const QString TagTemplateEditor::dropPrefix = QStringLiteral("corvane-tag-field:");

namespace {
const QString kPost = QStringLiteral("POST");
const QString kAddPath = QStringLiteral("/app/cvTagTemplate/addCvTagTemplate");
const QString kUpdatePath = QStringLiteral("/app/cvTagTemplate/updateCvTagTemplate");

// Turns a caught exception into text for the user; the generic failure text is handed over as the
// fallback.
QString describeFailure(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}
} // namespace

// ---- editor ----

TagTemplateEditor::TagTemplateEditor(SettingsViewModel *model)
    : QObject(model), m_model(model)
{
    // The model is also the QObject parent, so it must not be null and it outlives the editor.
    // Each state change of the model is passed on as editorChanged first, then the element being
    // edited is checked, since Qt calls slots in the order they were connected.
    connect(model, &SettingsViewModel::stateChanged, this, &TagTemplateEditor::editorChanged);
    connect(model, &SettingsViewModel::stateChanged, this, &TagTemplateEditor::cleanUpEditingElement);
}

TagTemplateEditor::~TagTemplateEditor() = default;

// The layout lives in the model; the editor keeps only the saved copy for comparison. An edit made
// through this reference has to be followed by layoutChanged, or views keep showing the old state.
TagLayout &TagTemplateEditor::layout() { return m_model->m_tagLayout; }
const TagLayout &TagTemplateEditor::layout() const { return m_model->m_tagLayout; }

void TagTemplateEditor::layoutChanged()
{
    m_model->changed();
    Q_EMIT elementRowsChanged();
}

// Looks an element up by id and gives null when it is gone. The pointer is into the layout's list,
// so it must not be kept across a change of the elements.
TagElement *TagTemplateEditor::element(const QUuid &id)
{
    for (TagElement &e : layout().elements) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

const TagElement *TagTemplateEditor::element(const QUuid &id) const
{
    for (const TagElement &e : layout().elements) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// A new template has no id and needs no loading. Otherwise the edited id must be the one last
// applied, with no load running: reopening the same template has matching ids but still counts as
// pending. After a failed load the ids differ, so save stays refused.
bool TagTemplateEditor::holdsLoadedTemplate() const
{
    return m_model->m_editingTagTemplateId.isEmpty()
        || (m_model->m_editingTagTemplateId == m_appliedTemplateId && m_pendingDetailLoad == 0);
}
// ---- the template on the service ----

QCoro::Task<void> TagTemplateEditor::editTemplate(QString id)
{
    // An empty id stands for a new template, which needs no request.
    if (id.isEmpty()) {
        startNew();
        co_return;
    }
    SettingsViewModel *vm = m_model;
    const QString account = vm->accountId();
    // Loads only while the settings data belongs to the signed-in account and the template list
    // has been loaded.
    if (account.isEmpty() || account != vm->m_settingsDataUserId || !vm->m_authoritative.tagTemplatesLoaded)
        co_return;
    // Raising the generation outdates any load still running; its answer then fails isCurrent and
    // is dropped.
    const quint64 token = ++vm->m_tagTemplateDetailLoadGuard.generation;
    vm->m_selectedTagTemplateId = id;
    // Set before the answer arrives so that the list marks the choice at once. Until then the
    // layout is still that of the previous template, which holdsLoadedTemplate detects.
    vm->m_editingTagTemplateId = id;
    m_pendingDetailLoad = token;
    vm->changed();
    QPointer<TagTemplateEditor> self(this);
    // Runs on every way out, early returns included. It clears the pending mark only if it still
    // carries this load's token, since a newer load may have put its own there.
    const auto landed = qScopeGuard([self, token] {
        if (self && self->m_pendingDetailLoad == token)
            self->m_pendingDetailLoad = 0;
    });
    // Has to be asked after the wait. self comes first: the editor is a child of the model, so
    // once the model is gone self is null and vm is not touched.
    auto isCurrent = [&] {
        return self && vm->m_tagTemplateDetailLoadGuard.generation == token && vm->m_selectedTagTemplateId == id
            && vm->accountId() == account;
    };
    std::exception_ptr failure;
    try {
        const SettingsService service(vm->makeClient());
        auto request = service.getTagTemplate(id);
        const TagTemplateDetail detail = co_await std::move(request);
        if (!isCurrent())
            co_return;
        // An answer without an id is accepted. One with a different id is thrown as an error, so
        // it takes the same path as a failed request and nothing of it reaches the editor.
        const QString answered = detail.id ? trimmedUnicode(*detail.id) : QString();
        if (!answered.isEmpty() && answered != id)
            throw SettingsValidationError(otherTemplateMessage);
        vm->m_editingTagTemplateId = id;
        vm->m_tagTemplateName = detail.templateName ? *detail.templateName : detail.tagTemplateName.value_or(QString());
        vm->m_tagLayout = TagLayout::parse(detail.templateLayout);
        m_appliedTemplateId = id;
        // Comes after name and layout are in place, so the snapshot equals what was loaded and the
        // template opens without unsaved changes.
        markSaved();
        layoutChanged();
        // Shown as an empty label; saving it would destroy what the service holds.
        if (vm->m_tagLayout.isUnreadable())
            vm->setErrorMessage(unreadableLayoutMessage);
        // The popover of an element of the previous template closes with it.
        cleanUpEditingElement();
    } catch (...) {
        failure = std::current_exception();
    }
    // Stays silent for cancelled requests and for loads that a newer choice has replaced.
    if (failure && isCurrent() && !AppCancellation::isCancellation(failure))
        vm->setErrorMessage(describeFailure(failure));
}

void TagTemplateEditor::startNew()
{
    SettingsViewModel *vm = m_model;
    // Makes a load still under way fail its isCurrent check, so its answer cannot overwrite the
    // new template.
    vm->m_tagTemplateDetailLoadGuard.invalidate();
    // The outdated load's own guard would no longer find its token, so the mark is cleared here.
    m_pendingDetailLoad = 0;
    vm->m_editingTagTemplateId.clear();
    vm->m_selectedTagTemplateId.clear();
    vm->m_tagTemplateName.clear();
    // Titled in the merchant's language: the titles print as stored.
    vm->m_tagLayout = TagLayout::starter(&L10n::tr);
    // Runs before markSaved, so the reduced font sizes belong to the starting state and do not
    // show up as an unsaved change.
    TagPreviewElementMetrics::fitToLabel(vm->m_tagLayout, clock(), minFontSize);
    m_appliedTemplateId.clear();
    markSaved();
    layoutChanged();
    cleanUpEditingElement();
}

// Takes name and layout as the state that hasUnsavedChanges compares with and discardChanges
// returns to.
void TagTemplateEditor::markSaved()
{
    m_savedName = m_model->m_tagTemplateName;
    m_savedLayout = m_model->m_tagLayout;
}

bool TagTemplateEditor::hasUnsavedChanges() const
{
    // Before the first snapshot there is nothing to compare with, so nothing counts as unsaved.
    return m_savedLayout && (m_model->m_tagTemplateName != m_savedName || !(m_model->m_tagLayout == *m_savedLayout));
}

// Names the kinds of unsaved work: a moved element gives tagElement alone, a new name or label
// size gives tagTemplate, and both together give tagTemplate first.
QStringList TagTemplateEditor::unsavedWork() const
{
    if (!hasUnsavedChanges())
        return {};
    QStringList kinds;
    TagLayout withoutElements = m_model->m_tagLayout;
    // With the saved elements put in, any difference left is in the label itself. The saved layout
    // exists here because hasUnsavedChanges has already tested it.
    withoutElements.elements = m_savedLayout->elements;
    if (m_model->m_tagLayout.elements != m_savedLayout->elements)
        kinds.append(UnsavedWork::tagElement);
    if (kinds.isEmpty() || m_model->m_tagTemplateName != m_savedName || !(withoutElements == *m_savedLayout))
        kinds.prepend(UnsavedWork::tagTemplate);
    return kinds;
}

// Runs the action at once when nothing is unsaved, otherwise after the user agrees.
void TagTemplateEditor::askToDiscard(std::function<void()> action)
{
    if (!hasUnsavedChanges()) {
        action();
        return;
    }
    // Agreed, the edit goes at once: quitting or signing out later must not name it.
    QPointer<TagTemplateEditor> self(this);
    SettingsViewModel::askToDiscard([self, action = std::move(action)] {
        if (self)
            self->discardChanges();
        // Runs after the discard, so the action starts from the saved state. It also runs when the
        // editor is gone, which is why the callers' actions check their own pointer.
        action();
    });
}

void TagTemplateEditor::discardChanges()
{
    if (!hasUnsavedChanges())
        return;
    m_model->m_tagTemplateName = m_savedName;
    m_model->m_tagLayout = *m_savedLayout;
    layoutChanged();
    cleanUpEditingElement();
}

// Gives the reason a size cannot be used, or an empty text when it can. Saving, the size texts and
// the rounding note all go by it.
QString TagTemplateEditor::sizeRefusal(const TagLayout &layout)
{
    // The negated comparisons also catch NaN. The order decides the message: 0 is reported as not
    // positive, 0.5 as below the minimum, 1200 as beyond the size limit.
    if (!(layout.tagWidth > 0) || !(layout.tagHeight > 0))
        return sizeNotPositiveMessage;
    // 0.5 mm would print as a 1 mm label: refused rather than printed other than shown.
    if (layout.tagWidth < TagLayout::minSideMillimetres || layout.tagHeight < TagLayout::minSideMillimetres)
        return sizeBelowOneMessage;
    // A label or font the printer could never take is neither stored nor printed.
    return TagGeometry::sizeLimitViolation(layout);
}

QCoro::Task<void> TagTemplateEditor::save()
{
    SettingsViewModel *vm = m_model;
    // Trimmed for the check and for the request only; the name field keeps what was typed.
    const QString name = trimmedUnicode(vm->m_tagTemplateName);
    if (name.isEmpty()) {
        vm->setErrorMessage(emptyNameMessage);
        co_return;
    }
    if (const QString refusal = sizeRefusal(vm->m_tagLayout); !refusal.isEmpty()) {
        vm->setErrorMessage(refusal);
        co_return;
    }
    // Until the opened template's detail arrives the editor still shows the previous one.
    if (!holdsLoadedTemplate()) {
        vm->setErrorMessage(detailPendingMessage);
        co_return;
    }
    // The data on screen must belong to the account that is signed in, or one account's template
    // would be saved under another.
    const QString account = vm->accountId();
    if (account.isEmpty() || account != vm->m_settingsDataUserId) {
        vm->setErrorMessage(SettingsViewModel::accountChangedMessage);
        co_return;
    }
    // From here on this save holds the shared mutation, and each exit while the model exists has
    // to release it; a missed release would leave later changes reported as busy.
    const std::optional<quint64> generation = vm->beginSharedResourceMutation();
    if (!generation) {
        vm->setErrorMessage(SettingsViewModel::busyMessage);
        co_return;
    }
    // Watches the model across the waits below. If it is gone there is nothing left to report to
    // or to release.
    QPointer<SettingsViewModel> self(vm);
    const bool isNew = vm->m_editingTagTemplateId.isEmpty();
    // A new template gets its id here and not from the service, so it can be selected as soon as
    // the request succeeds.
    const QString id =
        isNew ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : vm->m_editingTagTemplateId;
    // What is sent is what counts as saved once the service took it; edits made meanwhile stay unsaved.
    const QString sentName = vm->m_tagTemplateName;
    const TagLayout sentLayout = vm->m_tagLayout;
    TagTemplateSaveRequest body;
    try {
        // Writing the layout as JSON can throw; this is reported like a failed request and nothing
        // is sent.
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
    // Checked once more right before sending, so nothing goes out for an account or generation
    // that is no longer current.
    if (!vm->isCurrentSharedResourceMutation(*generation, account)) {
        vm->releaseMutation(*generation);
        co_return;
    }
    const SettingsService service(vm->makeClient());
    std::exception_ptr failure;
    try {
        auto request = service.apiClient.requestVoid(isNew ? kAddPath : kUpdatePath, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed during the request, so this comes before any use of vm.
    if (!self)
        co_return;
    if (failure) {
        if (vm->isCurrentSharedResourceMutation(*generation, account))
            vm->setErrorMessage(describeFailure(failure));
        vm->releaseMutation(*generation);
        co_return;
    }
    // If the account changed meanwhile, the editor's state is left alone and only the mutation is
    // released.
    if (vm->isCurrentSharedResourceMutation(*generation, account)) {
        // With the id stored, a new template becomes an existing one, and the next save takes the
        // update path.
        vm->m_editingTagTemplateId = id;
        vm->m_selectedTagTemplateId = id;
        m_appliedTemplateId = id;
        // Keeps the name untrimmed, as it stands in the field: "A " is sent as "A", yet comparing
        // with "A " leaves nothing unsaved.
        m_savedName = sentName;
        m_savedLayout = sentLayout;
        vm->changed();
        // The save has succeeded by now. The two reads after it only refresh the lists, and their
        // results go into the final message instead of undoing the save.
        auto reload = vm->reloadTagTemplateResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        auto refresh = vm->refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        // Asked again because the account can change during either read.
        if (vm->isCurrentSharedResourceMutation(*generation, account))
            vm->reportSharedResourceMutation(QStringLiteral("标签模板已保存"), QStringLiteral("标签模板"), listed,
                                             roomRead);
    }
    vm->releaseMutation(*generation);
}

// Opens a template once unsaved edits are dealt with. The pointer is checked when the answer
// comes, as the question may outlast the editor.
void TagTemplateEditor::chooseTemplate(const QString &id)
{
    QPointer<TagTemplateEditor> self(this);
    askToDiscard([self, id] {
        if (self)
            detach(self->editTemplate(id));
    });
}

void TagTemplateEditor::startNewTemplate()
{
    QPointer<TagTemplateEditor> self(this);
    askToDiscard([self] {
        if (self)
            self->startNew();
    });
}

void TagTemplateEditor::confirmDelete(const QString &id) { detach(askToDelete(id)); }

// Looks up where the template is used before asking, so that the question can mention it. Nothing
// is deleted until the user confirms.
QCoro::Task<void> TagTemplateEditor::askToDelete(QString id)
{
    QPointer<TagTemplateEditor> self(this);
    // Each request raises the counter, so when two are made in quick succession only the latest
    // shows its question. A change of account during the lookup drops it too.
    const quint64 question = ++m_deleteQuestion;
    const QString account = m_model->accountId();
    auto lookUp = m_model->tagTemplateUse(id);
    const SettingsRules::TagTemplateUse use = co_await std::move(lookUp);
    if (!self || question != m_deleteQuestion || m_model->accountId() != account)
        co_return;
    QString name = QStringLiteral("当前标签模板");
    bool merchantsName = false;
    for (const TagTemplateItem &item : m_model->m_tagTemplates) {
        if (item.id == id) {
            name = SettingsRules::tagTemplateName(item);
            merchantsName = item.templateName || item.tagTemplateName;
            break;
        }
    }
    // The confirmation needs only the model, so it still works if the editor has been closed
    // meanwhile.
    QPointer<SettingsViewModel> vm(m_model);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除标签模板"), SettingsRules::tagTemplateDeleteMessage(name, merchantsName, use),
        QStringLiteral("确认删除"), QStringLiteral("trash"), AppConfirmationTone::destructive, [vm, id] {
            if (vm)
                detach(vm->deleteTagTemplate(id));
        });
}

void TagTemplateEditor::startSave()
{
    // Only draws attention to the field; save still runs and puts up the message for the empty
    // name.
    if (trimmedUnicode(m_model->m_tagTemplateName).isEmpty())
        flashNameField();
    detach(save());
}

// ---- the sidebar and the title ----

QVariantList TagTemplateEditor::templateRows() const
{
    QVariantList rows;
    for (const TagTemplateItem &item : m_model->m_tagTemplates) {
        // A template without an id gets an empty one, which makes its row neither active nor
        // deletable.
        const QString id = item.id.value_or(QString());
        const TagLayout parsed = TagLayout::parse(item.templateLayout);
        QVariantMap row;
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("name"), item.templateName ? *item.templateName
                                                             : item.tagTemplateName.value_or(QStringLiteral("未命名模板")));
        // The placeholder is looked up where it is shown; a merchant's name never is.
        row.insert(QStringLiteral("unnamed"), !item.templateName && !item.tagTemplateName);
        row.insert(QStringLiteral("sizeText"), labelSizeText(parsed));
        row.insert(QStringLiteral("instructionText"), QString(QStringLiteral("打印指令 ") + parsed.instructionType.toUpper()));
        // The test for an empty id matters while a new template is open: the edited id is then
        // empty too and would match every row without an id.
        row.insert(QStringLiteral("active"), !id.isEmpty() && id == m_model->m_editingTagTemplateId);
        row.insert(QStringLiteral("canDelete"), !id.isEmpty());
        // Drawn at the size it prints, like the canvas.
        row.insert(QStringLiteral("layout"), QVariant::fromValue(parsed.atPrintedSize()));
        // canvasSize does its own rounding and clamping, so a stored layout with an unusable size
        // still gets a drawable thumbnail.
        const QSizeF size = canvasSize(parsed);
        row.insert(QStringLiteral("labelWidth"), size.width());
        row.insert(QStringLiteral("labelHeight"), size.height());
        rows.append(row);
    }
    return rows;
}

int TagTemplateEditor::templateCount() const { return int(m_model->m_tagTemplates.size()); }

QString TagTemplateEditor::titleText() const
{
    return m_model->m_tagTemplateName.isEmpty() ? QStringLiteral("新建标签模板") : m_model->m_tagTemplateName;
}

QString TagTemplateEditor::sizeText() const
{
    // A usable size is shown as it prints. A refused one takes its sides from sideText and is
    // marked as invalid.
    if (sizeRefusal(layout()).isEmpty())
        return labelSizeText(layout());
    return L10n::tr(AppText::fill(invalidSizePattern,
                                  {sideText(true) + QStringLiteral(" × ") + sideText(false) + QStringLiteral(" mm")}));
}

QString TagTemplateEditor::labelSizeText(const TagLayout &layout)
{
    // The size every label of it prints with, whole millimetres as lives send it; written as the
    // interface language writes numbers.
    if (sizeRefusal(layout).isEmpty()) {
        // A layout of 40.4 × 30 mm is shown as 40 × 30, the size that comes out of the printer.
        const TagLayout printed = layout.atPrintedSize();
        return TypedNumber::text(printed.tagWidth, 1) + QStringLiteral(" × ") + TypedNumber::text(printed.tagHeight, 1)
            + QStringLiteral(" mm");
    }
    // Said to be unusable where save and test print refuse it, with every digit (0.001 is not 0.0).
    const auto exact = [](double mm) { return TypedNumber::text(mm, QLocale::FloatingPointShortest); };
    return L10n::tr(AppText::fill(invalidSizePattern,
                                  {exact(layout.tagWidth) + QStringLiteral(" × ") + exact(layout.tagHeight) + QStringLiteral(" mm")}));
}

// Tells the user that the typed size prints rounded. It is empty when nothing is rounded, and also
// when the size is refused, since sizeText already says so then.
QString TagTemplateEditor::sizeRoundingNote() const
{
    const TagLayout &typed = layout();
    if (!sizeRefusal(typed).isEmpty() || typed.atPrintedSize() == typed)
        return {};
    return L10n::tr(AppText::fill(roundedSizePattern, {labelSizeText(typed)}));
}

QString TagTemplateEditor::instructionText() const { return layout().instructionType.toUpper(); }
QString TagTemplateEditor::templateName() const { return m_model->m_tagTemplateName; }

void TagTemplateEditor::setTemplateName(const QString &name)
{
    // Setting the same name again sends no change, so a field that writes its text back does not
    // start a round of updates.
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
