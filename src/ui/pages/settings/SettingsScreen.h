#pragma once

#include "SettingsViewModel.h"
#include "app/Navigation.h"
#include "ui/pages/orderlabel/OrderLabelEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The settings screen's own decisions: which tab is shown and when its first item is selected,
// the hand-over of settings destinations other pages leave in the application state, when the
// view model loads (activation after the first frame, account change, reactivation, refresh)
// and where room configuration changes go. The view binds to it; it holds the two models.
class SettingsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(SettingsViewModel *model READ model CONSTANT)
    Q_PROPERTY(OrderLabelEditorModel *orderTemplateEditor READ orderTemplateEditor CONSTANT)
    // [{raw, title, symbol}] of the strip.
    Q_PROPERTY(QVariantList stripTabs READ stripTabs CONSTANT)
    Q_PROPERTY(bool showsRefresh READ showsRefresh NOTIFY screenChanged)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY screenChanged)
public:
    static constexpr quint64 firstFrameWaitNs = 120'000'000;

    // The application's printer service and print queue back the order label editor.
    explicit SettingsScreen(QObject *parent = nullptr);
    explicit SettingsScreen(OrderLabelEditorOperations editorOperations, QObject *parent = nullptr);
    ~SettingsScreen() override;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_pageActivation; }
    void setPageActivation(PageActivationState *activation);
    SettingsViewModel *model() const { return m_model; }
    OrderLabelEditorModel *orderTemplateEditor() const { return m_editor.get(); }
    // Default: AppState::notifyRoomConfigurationChanged with the room id, or "" for shared resources.
    SettingsViewModel::Invalidation onRoomConfigurationInvalidated;

    QVariantList stripTabs() const;
    bool showsRefresh() const { return m_model->activeTab() != SettingsTab::room; }
    bool canRefresh() const;

    void selectSettingsTab(SettingsTab tab);
    Q_INVOKABLE void selectSettingsTab(const QString &raw);
    void activateSettingsTab(SettingsTab tab);
    QCoro::Task<void> activateOrderTemplateManagement();
    Q_INVOKABLE void applyPendingSettingsDestination();
    Q_INVOKABLE void refresh();
    // The view appeared: the callback is handed to the model and a pending destination taken.
    Q_INVOKABLE void appeared();
    // The activation run for the current activation (also started by the activation itself).
    QCoro::Task<void> runActivation();

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void screenChanged();

private:
    bool isActive() const { return m_pageActivation && m_pageActivation->isActive(); }
    void activationChanged();
    void revisionsChanged();
    void sessionChanged();
    // A forced load, after the merchant agreed to drop what it would replace.
    void reloadAskingFirst();
    void applyDestination(const AppSettingsDestination &destination);
    QCoro::Task<void> takeRoomDestination();

    QPointer<AppState> m_appState;
    QPointer<PageActivationState> m_pageActivation;
    SettingsViewModel *m_model;
    std::unique_ptr<OrderLabelEditorModel> m_editor;
    QUuid m_tabActivationGeneration = QUuid::createUuid();
    CancellationToken m_activation;
    qint64 m_seenAccountRevision = 0;
    QString m_seenUserId;
    bool m_editorWasBusy = false;
};
