#pragma once

#include "app/AppState.h"
#include "app/Navigation.h"
#include "core/CancellationToken.h"
#include "models/DashboardModels.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The selected buyer's events in timeline order. A model rather than a list, so that an entry of
// thousands of events costs only the rows on screen.
class BlacklistTimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nameRole = Qt::UserRole + 1, typeLabelRole, typeToneRole, amountRole, remarkRole, timeRole, recorderRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_order.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The events, and the order the timeline shows them in (positions in `events`).
    void reset(QList<BlacklistDetailItem> events, QList<qsizetype> order);
    qsizetype size() const { return m_order.size(); }

private:
    QList<BlacklistDetailItem> m_events;
    QList<qsizetype> m_order;
};

// The blacklist page: one page of the merchant's own or everyone's blacklisted buyers, filtered
// by nickname, level and platform, with the selected buyer's events as a timeline and the removal
// from the own list. Every list and detail load carries its own generation; a reply is applied
// only while it is the newest and the account has not changed.
class BlacklistViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(QString scope READ scope NOTIFY queryChanged)
    Q_PROPERTY(QString searchKey READ searchKey WRITE setSearchKey NOTIFY queryChanged)
    Q_PROPERTY(QString blackLevel READ blackLevel NOTIFY queryChanged)
    Q_PROPERTY(QString liveType READ liveType NOTIFY queryChanged)
    Q_PROPERTY(int pageIndex READ pageIndexInt NOTIFY listChanged)
    Q_PROPERTY(int pageSize READ pageSizeInt NOTIFY listChanged)
    Q_PROPERTY(int total READ totalInt NOTIFY listChanged)
    Q_PROPERTY(int totalPages READ totalPagesInt NOTIFY listChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY listChanged)
    // [{id, hasId, number, name, platform, typeLabel, createdTime, level, levelTone, canDelete}]
    // in server order; labels are source texts the view translates.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY listChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY detailsChanged)
    // The selected entry's id; a row is selected when its id and its having one both match.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY detailsChanged)
    Q_PROPERTY(bool selectedHasId READ selectedHasId NOTIFY detailsChanged)
    // {name, level, levelTone, platform, typeLabel, createdTime, skipBillCount, skipBillAmount}
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY detailsChanged)
    // Roles name, typeLabel, typeTone, amount, remark, time, recorder, in timeline order; an empty
    // recorder is unknown.
    Q_PROPERTY(BlacklistTimelineModel *timeline READ timeline CONSTANT)
    Q_PROPERTY(int detailCount READ detailCount NOTIFY detailsChanged)
    Q_PROPERTY(int runDetailCount READ runDetailCountInt NOTIFY detailsChanged)
    Q_PROPERTY(bool newestDetailFirst READ newestDetailFirst WRITE setNewestDetailFirst NOTIFY detailsChanged)
    Q_PROPERTY(QString hoveredId READ hoveredId NOTIFY hoverChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY hoverChanged)
    Q_PROPERTY(QVariantList scopeOptions READ scopeOptions CONSTANT)
    Q_PROPERTY(QVariantList levelOptions READ levelOptions CONSTANT)
    Q_PROPERTY(QVariantList platformOptions READ platformOptions CONSTANT)
    Q_PROPERTY(QVariantList pageSizeOptions READ pageSizeOptions CONSTANT)
public:
    struct Hooks {
        // Shows a text with the kind "success", "error" or "info"; default: the toast centre.
        std::function<void(QString text, QString kind)> toast;
    };

    static const QString removedMessage; // "已移出我的黑名单"
    static constexpr quint64 firstFrameWaitNs = 120'000'000;

    explicit BlacklistViewModel(QObject *parent = nullptr);
    ~BlacklistViewModel() override;

    void setHooks(Hooks hooks);
    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);

    QString scope() const { return m_scope; }
    QString searchKey() const { return m_searchKey; }
    void setSearchKey(const QString &text);
    QString blackLevel() const { return m_blackLevel; }
    QString liveType() const { return m_liveType; }
    qint64 pageIndex() const { return m_pageIndex; }
    qint64 pageSize() const { return m_pageSize; }
    qint64 total() const { return m_total; }
    qint64 totalPages() const;
    int pageIndexInt() const { return int(std::min<qint64>(m_pageIndex, INT_MAX)); }
    int pageSizeInt() const { return int(m_pageSize); }
    int totalInt() const { return int(std::min<qint64>(m_total, INT_MAX)); }
    int totalPagesInt() const { return int(std::min<qint64>(totalPages(), INT_MAX)); }
    bool isLoading() const { return m_isLoading; }
    const QList<BlacklistItem> &list() const { return m_list; }
    const std::optional<BlacklistItem> &selected() const { return m_selected; }
    const QList<BlacklistDetailItem> &details() const { return m_details; }
    QVariantList rows() const;
    bool hasSelection() const { return m_selected.has_value(); }
    QString selectedId() const { return m_selected ? m_selected->id.value_or(QString()) : QString(); }
    bool selectedHasId() const { return m_selected && m_selected->id.has_value(); }
    QVariantMap summary() const;
    BlacklistTimelineModel *timeline() { return &m_timeline; }
    int detailCount() const { return int(m_details.size()); }
    int runDetailCountInt() const;
    bool newestDetailFirst() const { return m_newestDetailFirst; }
    void setNewestDetailFirst(bool newestFirst);
    QString hoveredId() const { return m_hoveredId.value_or(QString()); }
    bool isDeleting() const { return m_deletingId.has_value(); }
    static QVariantList scopeOptions();
    static QVariantList levelOptions();
    static QVariantList platformOptions();
    static QVariantList pageSizeOptions();

    // The operations; each load applies its reply only while it is still the newest.
    QCoro::Task<void> loadBlacklist(CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> select(BlacklistItem item);
    QCoro::Task<void> setScope(QString scope);
    QCoro::Task<void> search();
    QCoro::Task<void> changePage(qint64 page);
    QCoro::Task<void> changePageSize(qint64 size);
    QCoro::Task<void> deleteBlacklist(QString id);

    // What the view calls.
    Q_INVOKABLE void chooseScope(const QString &scope);
    Q_INVOKABLE void chooseLevel(const QString &level);
    Q_INVOKABLE void choosePlatform(const QString &liveType);
    Q_INVOKABLE void startSearch();
    Q_INVOKABLE void goToPage(int page);
    Q_INVOKABLE void choosePageSize(int size);
    Q_INVOKABLE void selectRow(int position);
    Q_INVOKABLE void hoverRow(const QString &id);
    Q_INVOKABLE void leaveRow(const QString &id);
    Q_INVOKABLE void confirmDelete(int position);
    // The width of a filter select: its title and widest label (both as shown) measured as drawn,
    // at least `minimum`.
    Q_INVOKABLE double pickerWidth(const QString &title, const QStringList &labels, double minimum) const;

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void queryChanged();
    void listChanged();
    void detailsChanged();
    void hoverChanged();

private:
    bool isActive() const;
    void setDetails(QList<BlacklistDetailItem> details);
    void activationChanged();
    QCoro::Task<void> runActivationLoad();
    APIClient makeClient() const;
    void reportError(const std::exception_ptr &failure);

    QPointer<AppState> m_appState;
    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    Hooks m_hooks;
    QString m_scope = QStringLiteral("mine");
    QString m_searchKey;
    QString m_blackLevel;
    QString m_liveType;
    qint64 m_pageIndex = 1;
    qint64 m_pageSize = 10;
    qint64 m_total = 0;
    QList<BlacklistItem> m_list;
    std::optional<BlacklistItem> m_selected;
    QList<BlacklistDetailItem> m_details;
    BlacklistTimelineModel m_timeline;
    bool m_isLoading = false;
    bool m_newestDetailFirst = true;
    quint64 m_loadGeneration = 0;
    quint64 m_detailGeneration = 0;
    std::optional<QString> m_hoveredId;
    std::optional<QString> m_deletingId;
    CancellationToken m_activationLoad;
};
