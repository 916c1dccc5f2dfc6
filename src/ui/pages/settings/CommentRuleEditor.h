#pragma once

// The comment rule tab's editor: the template being edited, its rows and name, the saved baseline
// and a parked draft per mode; every value the tab shows is derived from these on each read. Also
// loads, saves and deletes comment rule templates through the settings workspace's guards.
// UI thread only; owned by the settings view model.

#include "models/CommentExamples.h"
#include "SettingsRules.h"
#include "core/CancellationToken.h"
#include "models/CommentModels.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class SettingsViewModel;

class CommentRuleEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the settings view model")
    Q_PROPERTY(QString mode READ commentRuleMode NOTIFY changed)
    Q_PROPERTY(QString selectedTemplateId READ selectedCommentTemplateId NOTIFY changed)
    Q_PROPERTY(QString templateName READ danmuTemplateName WRITE setDanmuTemplateName NOTIFY changed)
    Q_PROPERTY(QString hint READ commentEditorHint NOTIFY changed)
    Q_PROPERTY(QString saveStatus READ commentSaveStatus NOTIFY changed)
    Q_PROPERTY(bool hasPendingChanges READ hasPendingCommentChanges NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSaveComment NOTIFY changed)
    Q_PROPERTY(bool canAppendRow READ canAppendCommentRow NOTIFY changed)
    Q_PROPERTY(bool addRowEnabled READ addRowEnabled NOTIFY changed)
    Q_PROPERTY(bool isLoadingDetail READ isLoadingCommentDetail NOTIFY changed)
    Q_PROPERTY(bool isMutating READ isMutating NOTIFY changed)
    Q_PROPERTY(bool rulesValid READ rulesValid NOTIFY changed)
    // [{id, displayName, ruleKind, active, canDelete}]
    Q_PROPERTY(QVariantList templateRows READ templateRows NOTIFY changed)
    // [{id, index, kind, templateElement, value, min, max, length, error, offersFixed, focused}]
    Q_PROPERTY(QVariantList rows READ rowItems NOTIFY changed)
    // View state of the tab: the block template tried on the examples, and the focused keyword.
    Q_PROPERTY(QString previewBlockId READ previewBlockId WRITE setPreviewBlockId NOTIFY changed)
    Q_PROPERTY(QString focusedKeywordId READ focusedKeywordId WRITE setFocusedKeywordId NOTIFY changed)
    // The preview: [{text}] chips, the whole sample, and the examples grouped for the grid.
    Q_PROPERTY(QStringList assembledChips READ assembledChips NOTIFY changed)
    Q_PROPERTY(QString assembledExample READ assembledExample NOTIFY changed)
    // [{title, symbol, tone, rows:[{id, content, reason, status, spans:[{text, tone}]}]}]
    Q_PROPERTY(QVariantList exampleGroups READ exampleGroups NOTIFY changed)
    Q_PROPERTY(QVariantList blockedGroupRows READ blockedGroupRows NOTIFY changed)
    Q_PROPERTY(QString examplesHint READ examplesHint NOTIFY changed)
    Q_PROPERTY(QString examplesCaption READ examplesCaption NOTIFY changed)
    // [{id, name}], the first being the empty choice.
    Q_PROPERTY(QVariantList overlayOptions READ overlayOptions NOTIFY changed)
public:
    static const QString formatMode;
    static const QString containsMode;
    static const QString blockMode;
    static const QString nameLimitMessage;
    static const QString savedMessage;
    static const QString deletedMessage;
    static const QString resourceName;
    static constexpr qsizetype nameLimit = 50;
    static constexpr qsizetype keywordLimit = 20;
    // Whether a row's upper-cased element names a keyword mode (contains or block).
    static bool isKeywordMode(const QString &mode);

    explicit CommentRuleEditor(SettingsViewModel *workspace);

    // ---- state ----
    QString selectedCommentTemplateId() const { return m_selectedCommentTemplateId; }
    const QList<CommentRule> &commentRules() const { return m_commentRules; }
    void setCommentRules(const QList<CommentRule> &rules);
    QString danmuTemplateName() const { return m_danmuTemplateName; }
    void setDanmuTemplateName(const QString &name);
    bool commentSaveNeedsReselect() const { return m_commentSaveNeedsReselect; }
    bool isLoadingCommentDetail() const { return m_isLoadingCommentDetail; }
    const std::optional<QList<CommentRule>> &savedCommentRules() const { return m_savedCommentRules; }
    QString savedCommentName() const { return m_savedCommentName; }
    const QList<CommentRule> &completeCommentDraft() const { return m_completeCommentDraft; }
    const QHash<QString, QList<CommentRule>> &keywordCommentDrafts() const { return m_keywordCommentDrafts; }
    const CommentRule &emptyCommentEditorRow() const { return m_emptyCommentEditorRow; }

    // ---- derived ----
    QString commentRuleMode() const;
    QList<CommentRule> commentKeywords() const;
    QList<CommentRule> commentEditableRules() const;
    std::optional<QString> commentValidationMessage() const;
    QString commentEditorHint() const;
    QString commentSaveStatus() const;
    bool hasUnsavedCommentChanges() const;
    bool hasPendingCommentChanges() const;
    // Runs `action` at once, or after the merchant agreed to drop the rule's unsaved changes.
    void askToDiscard(std::function<void()> action);
    bool canSaveComment() const;
    bool canAppendCommentRow() const;
    std::optional<QUuid> commentKeywordNeedingInputID() const;

    // ---- row operations ----
    std::optional<QUuid> appendCommentEditorRow();
    void setCommentEditorKind(const QUuid &id, const QString &kind);
    void removeCommentEditorRule(const QUuid &id);
    void moveCommentEditorRule(const QUuid &id, int offset);
    void setCommentRuleMode(const QString &mode);
    void cancelCommentChanges();

    // ---- the field binding of the rows ("min", "max", "length", anything else: the value) ----
    QString fieldText(const CommentRule &rule, const QString &field) const;
    void setFieldText(const CommentRule &rule, const QString &field, const QString &text);

    // ---- templates on the service ----
    QCoro::Task<void> selectCommentTemplate(QString id);
    void startNewCommentTemplate();
    QCoro::Task<void> saveCommentTemplate();
    QCoro::Task<void> deleteCommentTemplate(std::optional<QString> id);
    bool prepareCommentRulesForSave();
    // The workspace drops a running detail load (list reloads, detail cancellation).
    void dropDetailLoad();

    // The rows as the service stores them: keys in the service's order, the row id left out.
    static QString elementText(const QList<CommentRule> &rules);
    // The name saved when the field is left empty.
    QString automaticName() const;

    // ---- the preview ----
    QList<CommentRule> selectedCommentBlockRules() const;
    CommentExamples::Input previewInput() const;
    QList<CommentExamples::PreviewRow> commentPreviewRows() const;
    CommentExamples::PreviewRow evaluateCurrentComment(const QString &content) const;
    QList<CommentExamples::Span> highlightedComment(const QString &content) const;

    // ---- for the views ----
    bool addRowEnabled() const { return canAppendCommentRow() || commentKeywordNeedingInputID().has_value(); }
    bool isMutating() const;
    bool rulesValid() const;
    QVariantList templateRows() const;
    QVariantList rowItems() const;
    QString previewBlockId() const { return m_previewBlockId; }
    void setPreviewBlockId(const QString &id);
    QString focusedKeywordId() const { return m_focusedKeywordId; }
    void setFocusedKeywordId(const QString &id);
    QStringList assembledChips() const;
    QString assembledExample() const;
    QVariantList exampleGroups() const;
    QVariantList blockedGroupRows() const;
    QString examplesHint() const;
    QString examplesCaption() const;
    QVariantList overlayOptions() const;

    // The tab's division of space, in points: the list column, the editor column, whether format
    // rows fit on one line, and the columns of the example grid.
    Q_INVOKABLE static double listColumnWidth(double pageWidth);
    Q_INVOKABLE static double editorWidth(double pageWidth) { return pageWidth - listColumnWidth(pageWidth) - 64; }
    Q_INVOKABLE static bool wideRows(double editorWidth) { return editorWidth >= 670; }
    Q_INVOKABLE static int exampleColumns(double width) { return width >= 540 ? 2 : 1; }

    Q_INVOKABLE void chooseMode(const QString &mode) { setCommentRuleMode(mode); }
    // Returns the keyword row id to focus ("" for none).
    Q_INVOKABLE QString addRow();
    Q_INVOKABLE void chooseKind(const QString &rowId, const QString &kind);
    Q_INVOKABLE void removeRow(const QString &rowId);
    Q_INVOKABLE void moveRow(const QString &rowId, int offset);
    Q_INVOKABLE QString rowField(const QString &rowId, const QString &field) const;
    Q_INVOKABLE void setRowField(const QString &rowId, const QString &field, const QString &text);
    Q_INVOKABLE void discardChanges() { cancelCommentChanges(); }
    Q_INVOKABLE void startSave();
    // The list entry and the new button; both ask before dropping pending changes.
    Q_INVOKABLE void chooseTemplate(const QString &id);
    Q_INVOKABLE void requestNewTemplate();
    Q_INVOKABLE void confirmDeleteTemplate(const QString &id);

Q_SIGNALS:
    void changed();

private:
    QList<CommentRule> baselineRules() const;
    QString baselineName() const;
    const CommentTemplateItem *listedTemplate(const QString &id) const;
    void clearCommentModeDrafts();
    qsizetype indexOf(const QUuid &id) const;
    CommentRule keywordRow(const QString &mode) const;
    void touch();

    SettingsViewModel *m_workspace;
    QString m_selectedCommentTemplateId;
    QList<CommentRule> m_commentRules;
    QString m_danmuTemplateName;
    bool m_commentSaveNeedsReselect = false;
    bool m_isLoadingCommentDetail = false;
    std::optional<QList<CommentRule>> m_savedCommentRules;
    QString m_savedCommentName;
    QList<CommentRule> m_completeCommentDraft;
    QHash<QString, QList<CommentRule>> m_keywordCommentDrafts;
    CommentRule m_emptyCommentEditorRow;
    SettingsRequestGuard m_detailLoadGuard;
    CancellationToken m_detailLoadTask;
    bool m_hasDetailLoadTask = false;
    QString m_previewBlockId;
    QString m_focusedKeywordId;
};
