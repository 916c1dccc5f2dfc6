#pragma once

#include "LivePrintHistoryRecordList.h"
#include "printing/history/LivePrintHistoryController.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QTimer;

// The print history window's state: filters, one page of records, the selection and its detail,
// the export. One instance per opening of the window; every query goes to the store and its
// answer is applied here on the UI thread, stale answers dropped by generation.
class LivePrintHistoryWindowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history window")
    Q_PROPERTY(QVariantList sessionOptions READ sessionOptions NOTIFY sessionsChanged)
    Q_PROPERTY(QVariantList roomOptions READ roomOptions NOTIFY sessionsChanged)
    Q_PROPERTY(QVariantList stateOptions READ stateOptions NOTIFY languageChanged)
    Q_PROPERTY(QString selectedSession READ selectedSession WRITE setSelectedSession NOTIFY filtersChanged)
    Q_PROPERTY(QString stateFilter READ stateFilter WRITE setStateFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString selectedRoom READ selectedRoom WRITE setSelectedRoom NOTIFY filtersChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filtersChanged)
    // The page's rows: a reload of the same page changes them in place, so the list keeps its place.
    Q_PROPERTY(LivePrintHistoryRecordList *records READ recordList CONSTANT)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY selectionChanged)
    Q_PROPERTY(int offset READ offset NOTIFY recordsChanged)
    Q_PROPERTY(bool hasNextPage READ hasNextPage NOTIFY recordsChanged)
    Q_PROPERTY(QString pagerText READ pagerText NOTIFY recordsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool turningPage READ turningPage NOTIFY loadingChanged)
    Q_PROPERTY(bool exportBusy READ exportBusy NOTIFY exportBusyChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool waitingToSave READ waitingToSave NOTIFY noticeChanged)
    // False for a notice that only reassures (nothing was lost): it is not shown as a warning.
    Q_PROPERTY(bool noticeIsWarning READ noticeIsWarning NOTIFY noticeChanged)
    Q_PROPERTY(QString proposedExportName READ proposedExportName NOTIFY languageChanged)
public:
    static constexpr int defaultPageSize = 200;
    static constexpr int searchPauseMs = 300;
    // While another program holds the database, a load is tried again after this pause.
    static constexpr int busyRetryMs = 1500;

    LivePrintHistoryWindowViewModel(LivePrintHistoryController &controller, std::optional<QString> initialSelection,
                                    QString selectedSession, int pageSize = defaultPageSize, QObject *parent = nullptr);

    QVariantList sessionOptions() const;
    QVariantList roomOptions() const;
    QVariantList stateOptions() const;
    // Sessions that stand for one room each: the first session of every room id.
    QList<LivePrintHistorySession> roomSessions() const;
    QString selectedSession() const { return m_selectedSession; }
    QString stateFilter() const { return m_stateFilter; }
    QString selectedRoom() const { return m_selectedRoom; }
    QString searchText() const { return m_searchText; }
    void setSelectedSession(const QString &value);
    void setStateFilter(const QString &value);
    void setSelectedRoom(const QString &value);
    void setSearchText(const QString &value);

    // The rows as the list shows them.
    QVariantList recordRows() const;
    LivePrintHistoryRecordList *recordList() { return &m_records; }
    const QList<LivePrintHistoryRecord> &records() const { return m_records.records(); }
    const QList<LivePrintHistorySession> &sessions() const { return m_sessions; }
    const std::optional<LivePrintHistoryRecord> &selected() const { return m_selected; }
    QString selectedId() const { return m_selected ? m_selected->id : QString(); }
    QVariantMap detail() const;
    int offset() const { return m_offset; }
    bool hasNextPage() const { return m_hasNextPage; }
    QString pagerText() const;
    // Also while the database is held by another program and the load waits to be tried again.
    bool loading() const { return m_loading || m_busy; }
    // Only a page still on its way holds the pager: the once-a-second reload of a live never
    // swallows a press on Previous or Next (the press is kept and loaded after it).
    bool turningPage() const { return loading() && m_offset != m_shownOffset; }
    bool busy() const { return m_busy; }
    bool exportBusy() const { return m_exportBusy; }
    QString errorText() const { return m_error; }
    QString noticeText() const;
    // Records of the account failed to save and are kept for the store's next try.
    bool waitingToSave() const { return m_waitingToSave; }
    bool noticeIsWarning() const;
    QString proposedExportName() const;

    // The note about runs that ended while their records could not be saved, in the interface
    // language: each run's own span (the newest few), a run whose mark could not be read without
    // one. The live room page shows the same note from its key and spans.
    static QString stalledRunsText(const LivePrintHistoryStore::StalledRuns &runs);
    static QString stalledRunsKey(const LivePrintHistoryStore::StalledRuns &runs);
    static QString stalledRunsSpans(const LivePrintHistoryStore::StalledRuns &runs);
    // The key of the note that the history cannot be opened because the disk is full.
    static QString diskFullText();
    // The key of the note that the history cannot be opened because its folder cannot be written.
    static QString unwritableFolderText();
    // The detail pane of one record: the values the pane shows, texts already localized.
    // `printedByRetry`: a later retry of the failed record printed it.
    static QVariantMap detail(const LivePrintHistoryRecord &record, bool printedByRetry = false);
    // The kind a row shows: its latest event's, or printed by hand where a retry printed it.
    static QString shownKind(const LivePrintHistoryRecord &record, bool printedByRetry);

    Q_INVOKABLE void reload(const QString &select = QString());
    void reload(std::optional<QString> select);
    Q_INVOKABLE void find(const QString &id);
    Q_INVOKABLE void selectRecord(const QString &id);
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    // The destination chosen in the save panel.
    Q_INVOKABLE void exportTo(const QVariant &destination);
    Q_INVOKABLE void contentShown();
    // A load answered while the window was hidden (minimised) runs again once it shows.
    Q_INVOKABLE void windowShownAgain();
    Q_INVOKABLE void contentHidden();

Q_SIGNALS:
    void sessionsChanged();
    void filtersChanged();
    void recordsChanged();
    void selectionChanged();
    void loadingChanged();
    void exportBusyChanged();
    void noticeChanged();
    void languageChanged();

private:
    LivePrintHistoryStore::Filters filters() const;
    bool windowVisible() const;
    void turnToPage(int offset);
    void setLoading(bool loading);
    void setError(const QString &error);
    void writeExport(const QString &path);
    void setExportOutcome(const QString &exportedTo, const QString &failure);
    void setSelected(std::optional<LivePrintHistoryRecord> record);
    void applyLoad(const QUuid &generation, const QString &account, const QString &session, const QString &state,
                   int offset, const QString &room, const QString &search, const std::optional<QString> &select,
                   const LivePrintHistoryStore::LoadResult &result);
    void resetPageAndReload();
    void updateWaitingToSave();

    QPointer<LivePrintHistoryController> m_controller;
    std::optional<QString> m_initialSelection;
    QList<LivePrintHistorySession> m_sessions;
    LivePrintHistoryRecordList m_records;
    // The filters and offset of the rows shown; a load of others replaces the rows.
    QStringList m_shownPage;
    QString m_selectedSession;
    QString m_stateFilter;
    QString m_selectedRoom;
    QString m_searchText;
    std::optional<LivePrintHistoryRecord> m_selected;
    int m_offset = 0;
    // The offset of the records shown.
    int m_shownOffset = 0;
    bool m_hasNextPage = false;
    int m_pageSize = defaultPageSize;
    QString m_error;
    bool m_loading = false;
    QUuid m_loadGeneration = QUuid::createUuid();
    bool m_exportBusy = false;
    // The last export's outcome until the next one starts: the path written, or why it was not.
    QString m_exportedTo;
    QString m_exportFailure;
    bool m_reloadPending = false;
    bool m_waitingToSave = false;
    // The page shown was read for the current filters (since writes last began to stall).
    bool m_stallUnmarked = false;
    QString m_damagedCopy;
    std::optional<LivePrintHistoryStore::CarriedOver> m_carriedOver;
    std::optional<LivePrintHistoryStore::Interruption> m_interruption;
    std::optional<LivePrintHistoryStore::StalledRuns> m_stalledRuns;
    std::optional<LivePrintHistoryStore::Interruption> m_fullDisk;
    bool m_busy = false;
    QTimer *m_busyRetry = nullptr;
    std::optional<QString> m_pendingSelection;
    QTimer *m_searchTimer = nullptr;
};
