#pragma once

#include "TrendLineChart.h"
#include "app/AppState.h"
#include "app/Navigation.h"
#include "core/CancellationToken.h"
#include "models/DashboardModels.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class DashboardService;

// The five totals as the cards show them.
struct DashboardStats {
    QString printedTagCount = QStringLiteral("0");
    QString orderCount = QStringLiteral("0");
    QString userRoomCount = QStringLiteral("0");
    QString tagTemplateCount = QStringLiteral("0");
    QString blackListCount = QStringLiteral("0");

    static DashboardStats fromStats(const UserStatsResponse &stats);
};

struct PlatformOption {
    QString label;
    QString liveType;
};

// One row of the latest-batch card.
struct DashboardBatchRow {
    QUuid id;
    std::optional<QString> batchId;
    QString platform;
    QString liveType;
    QString batchName;
    QString statusLabel;
    std::optional<QString> createdTime;
    bool isCompleted = false;
    bool canComplete = false;

    static DashboardBatchRow make(const PlatformOption &platform, const std::optional<SortBatchItem> &batch);
};

enum class BlacklistScope { mine, global };

// The home page: totals, the trend, the latest batch per platform, rooms and the blacklist,
// loaded once in one strictly sequential run; the cards' actions refresh their own part.
class DashboardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(NavigationState *navigationState READ navigationState WRITE setNavigationState NOTIFY navigationStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(bool showsLoadingBadge READ showsLoadingBadge NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY loadingChanged)
    // [{title, value, icon, route}] in card order.
    Q_PROPERTY(QVariantList statCards READ statCards NOTIFY statsChanged)
    Q_PROPERTY(QVariant trend READ trendValue NOTIFY trendChanged)
    Q_PROPERTY(int quickRange READ quickRange NOTIFY trendChanged)
    // [{key, batchId, platform, liveType, batchName, batchIdText, createdText, statusLabel,
    //   isCompleted, canComplete, logo, symbol, foreground, background}]
    Q_PROPERTY(QVariantList batchRows READ batchRows NOTIFY batchesChanged)
    Q_PROPERTY(bool isCompletingBatch READ isCompletingBatch NOTIFY batchesChanged)
    // [{id, name, subtitle, platformLabel, foreground, background, imageUrl}] of the first five rooms.
    Q_PROPERTY(QVariantList roomRows READ roomRows NOTIFY roomsChanged)
    // [{id, name, detail, level}] of the first five entries.
    Q_PROPERTY(QVariantList blacklistRows READ blacklistRows NOTIFY blacklistChanged)
    Q_PROPERTY(QString blacklistScope READ blacklistScopeName NOTIFY blacklistChanged)
    // The live room's print notice (a text to look up, "{0}" standing for its time; empty when
    // none): printing paused while records cannot be saved, or what a live that ended then left.
    Q_PROPERTY(QString printNotice READ printNotice NOTIFY printNoticeChanged)
    Q_PROPERTY(QString printNoticeTime READ printNoticeTime NOTIFY printNoticeChanged)
public:
    struct Hooks {
        // Shows a text with the kind "success", "error" or "info"; default: the toast centre.
        std::function<void(QString text, QString kind)> toast;
        std::function<QDateTime()> now;
    };

    static const QList<PlatformOption> &platforms();
    static const QString completedMessage; // "批次已完成，跑单记录已清空"
    static constexpr quint64 firstFrameWaitNs = 120'000'000;
    static constexpr qsizetype shownRows = 5;
    // The width from which the four large cards stand in two columns.
    static constexpr double twoColumnMinimumWidth = 700 + 16 + 360;

    explicit DashboardViewModel(QObject *parent = nullptr);
    ~DashboardViewModel() override;
    QString printNotice() const;
    QString printNoticeTime() const;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    NavigationState *navigationState() const { return m_navigation; }
    void setNavigationState(NavigationState *navigation);
    PageActivationState *pageActivation() const { return m_pageActivation.state(); }
    void setPageActivation(PageActivationState *activation);
    void setHooks(Hooks hooks);

    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool showsLoadingBadge() const { return m_isLoading && !m_hasLoaded; }
    const DashboardStats &stats() const { return m_stats; }
    const TrendResponse &trend() const { return m_trend; }
    QVariant trendValue() const { return QVariant::fromValue(m_trend); }
    int quickRange() const { return m_quickRange; }
    QString startDate() const { return m_startDate; }
    QString endDate() const { return m_endDate; }
    const QList<RoomListItem> &rooms() const { return m_rooms; }
    const QList<DashboardBatchRow> &batches() const { return m_batches; }
    const QList<BlacklistItem> &blacklist() const { return m_blacklist; }
    qint64 blacklistTotal() const { return m_blacklistTotal; }
    BlacklistScope blacklistScope() const { return m_blacklistScope; }
    QString blacklistScopeName() const;
    bool isCompletingBatch() const { return m_isCompletingBatch; }

    void setDefaultRange();
    QCoro::Task<void> runFirstLoad();
    QCoro::Task<void> loadDashboard(CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<QList<DashboardBatchRow>> loadLatestBatches(const DashboardService &service,
                                                            CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> loadBlacklist(bool showError, CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<void> setBlacklistScope(BlacklistScope scope);
    QCoro::Task<void> applyQuickRange(int days);
    QCoro::Task<void> refreshTrendForSelectedDates();
    QCoro::Task<void> completeBatch(DashboardBatchRow row);

    // For the view.
    Q_INVOKABLE void chooseQuickRange(int days);
    Q_INVOKABLE void chooseBlacklistScope(const QString &name);
    // Asks the merchant to confirm; the confirmation completes the batch with the reset.
    Q_INVOKABLE void requestCompletion(const QString &rowKey);
    Q_INVOKABLE void openRoute(const QString &routeName);
    Q_INVOKABLE void openRoom(const QString &roomId);
    Q_INVOKABLE static bool usesTwoColumns(double availableWidth);
    Q_INVOKABLE static int statColumns(double availableWidth);

    // Platform look-ups; a missing code counts as TikTok's.
    static QString platformLabel(const std::optional<QString> &liveType);
    static QString platformForeground(const std::optional<QString> &liveType);
    static QString platformBackground(const std::optional<QString> &liveType);
    static QString platformSymbol(const std::optional<QString> &liveType);
    // A file URL of the platform's logo, empty when there is none.
    static QUrl platformLogo(const std::optional<QString> &liveType);
    // The address a room picture may load from: http or https only.
    static QUrl roomImageUrl(const std::optional<QString> &roomUrl);

    QVariantList statCards() const;
    QVariantList batchRows() const;
    QVariantList roomRows() const;
    QVariantList blacklistRows() const;

Q_SIGNALS:
    void appStateChanged();
    void navigationStateChanged();
    void pageActivationChanged();
    void loadingChanged();
    void statsChanged();
    void trendChanged();
    void batchesChanged();
    void roomsChanged();
    void blacklistChanged();
    void printNoticeChanged();

private:
    void activationChanged();
    bool isActive() const;
    APIClient makeClient() const;
    void reportError(const QString &text);
    void setDates(const QDate &start, const QDate &end);
    void setBatches(QList<DashboardBatchRow> rows);

    QPointer<AppState> m_appState;
    QPointer<NavigationState> m_navigation;
    PageActivationFollower m_pageActivation{this, [this] { activationChanged(); }};
    Hooks m_hooks;
    bool m_isLoading = false;
    DashboardStats m_stats;
    TrendResponse m_trend;
    int m_quickRange = 30;
    QString m_startDate;
    QString m_endDate;
    QDate m_selectedStartDate;
    QDate m_selectedEndDate;
    QList<RoomListItem> m_rooms;
    QList<DashboardBatchRow> m_batches;
    QList<BlacklistItem> m_blacklist;
    qint64 m_blacklistTotal = 0;
    BlacklistScope m_blacklistScope = BlacklistScope::mine;
    bool m_hasLoaded = false;
    bool m_isCompletingBatch = false;
    CancellationToken m_firstLoad;
};
