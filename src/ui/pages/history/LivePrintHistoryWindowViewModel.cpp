#include "LivePrintHistoryWindowViewModel.h"

#include "app/Localization.h"
#include "live/LiveComment.h"
#include "models/DashboardModels.h"
#include "platform/InterfaceLanguage.h"
#include "ui/ExportDestination.h"
#include "ui/controls/SaveDialogName.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace {
const QString kAllSessions = QStringLiteral("全部保留场次");
const QString kAllRooms = QStringLiteral("全部直播间");
const QString kUnnamedRoom = QStringLiteral("未命名直播间");
const QString kAllStates = QStringLiteral("全部");
const QString kOngoingSession = QStringLiteral("进行中");
const QString kPagerTemplate = QStringLiteral("第 {0} 页 · {1} 条");
const QString kLoadFailed = QStringLiteral("打印记录读取失败，请检查磁盘空间与访问权限。");
// Opening the history writes: a folder that refuses writes keeps it shut however much room the disk has.
const QString kUnwritableFolder =
    QStringLiteral("打印记录文件夹无法写入，打印记录无法打开。请检查该文件夹的访问权限，以及所在磁盘是否为只读。");
const QString kRelatedMissing = QStringLiteral("关联记录已过保留期或尚未保存。");
const QString kPrintedByRetry = QStringLiteral("此条弹幕打印失败后，已从弹幕列表重新打印成功。");
const QString kStorageFailed = QStringLiteral("部分打印记录保存失败，诊断记录可能不完整。");
const QString kDamagedSetAside = QStringLiteral("打印记录文件已损坏，已另存为 {0}，新的记录另行保存。");
const QString kCarriedOver = QStringLiteral("其中 {0} 条记录已转入新文件，{1} 条无法读取。");
const QString kCarriedOverLostUnknown = QStringLiteral("其中 {0} 条记录已转入新文件，无法读取的条数未知。");
const QString kInterruptedOrders =
    QStringLiteral("上次运行意外中断，{0} 条订单没有取得打印结果，已在记录中注明原因：{1}");
// Only what was recorded is known: an order taken in the last moment before the end may have left
// no record at all, so the note sends the merchant to the last orders rather than reassuring.
const QString kInterruptedNoneLost = QStringLiteral(
    "上次运行意外中断。已记录的订单都有打印结果，但中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。");
// Whatever else the note lists, an order taken in the last moment has left no record to list.
const QString kLastMomentsUnrecorded = QStringLiteral("中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。");
const QString kLastMomentsUnrecordedRuns =
    QStringLiteral("每次中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。");
// The note adds up every run that ended abruptly since the merchant last closed this window.
const QString kInterruptedRunsOrders = QStringLiteral(
    "自上次查看打印记录以来，{2} 次运行意外中断，{0} 条订单没有取得打印结果，已在记录中注明原因：{1}");
const QString kInterruptedRunsNoneLost = QStringLiteral("自上次查看打印记录以来，{0} 次运行意外中断。已记录的订单都有打印结果，"
                                                        "但每次中断前最后片刻收到的订单可能没有记录，请核对最后几单是否已打印。");
// Notes of runs that ended while records could not be saved, also kept until the window is closed.
// Each run names its own span: orders received between two such runs were printed.
const QString kStalledRunEnded = QStringLiteral(
    "自上次查看打印记录以来，有运行在打印记录无法保存时结束（{0}）；这期间收到的评论没有打印。");
const QString kStalledRunUnknownTime = QStringLiteral(
    "自上次查看打印记录以来，有运行在打印记录无法保存时结束；该次运行的打印记录可能不完整。");
// The merchant quit while records could not be saved: no crash, but what waited was not written.
const QString kStalledQuit = QStringLiteral("自上次查看打印记录以来，程序曾在打印记录无法保存时退出（{0}）；"
                                            "这期间收到的评论没有打印，退出时仍在等待的订单可能没有记录。");
const QString kStalledQuitUnknownTime = QStringLiteral(
    "自上次查看打印记录以来，程序曾在打印记录无法保存时退出；退出时仍在等待的订单可能没有记录。");
const QString kStalledRunsEnded = QStringLiteral(
    "自上次查看打印记录以来，有多次运行在打印记录无法保存时结束（{0}）；这些时段内收到的评论没有打印。");
const QString kStalledRunsQuit = QStringLiteral("自上次查看打印记录以来，有多次运行在打印记录无法保存时结束或被退出（{0}）；"
                                                "这些时段内收到的评论没有打印，退出时仍在等待的订单可能没有记录。");
// The newest spans a note lists; older ones are marked as left out, so the note keeps its size.
constexpr qsizetype kShownStalledSpans = 3;
const QString kStallUnmarked =
    QStringLiteral("打印记录无法保存，连这一情况也无法记下：此时若程序意外退出，下次启动将无法提示。");
// Opening the history writes (what ended runs left is taken in): on a full disk it waits for room.
const QString kDiskFull =
    QStringLiteral("磁盘已满，打印记录无法打开。请释放磁盘空间，然后关闭并重新打开打印记录窗口。");
// Read without writing: the ended runs' journals and the file, read-only.
const QString kDiskFullOrders =
    QStringLiteral("不写入磁盘能读到的内容中，之前的运行有 {0} 条订单没有取得打印结果：{1}");
const QString kBusy = QStringLiteral("打印记录正被其他程序占用，暂时无法读取；可以读取时将自动加载。");
const QString kWaitingToSave = QStringLiteral("有打印记录尚未保存，正在自动重试；请检查磁盘空间与访问权限，暂勿退出。");
const QString kExportName = QStringLiteral("Nimbrel打印诊断.json");
const QString kExportedTo = QStringLiteral("打印诊断已导出到 {0}");
const QString kExpectedTemplate = QStringLiteral("预计处理：{0}");
const QString kErrorTypeTemplate = QStringLiteral("诊断类型：{0}");
const QString kDiagnosticTemplate = QStringLiteral("诊断编号：{0}");
const QString kAutomaticTitle = QStringLiteral("自动打印判定");
const QString kManualTitle = QStringLiteral("手动打印尝试");
const QString kAutomaticAttemptTemplate = QStringLiteral("自动打印判定 · {0}");
const QString kManualAttemptTemplate = QStringLiteral("手动打印尝试 · {0}");
constexpr int kAttemptPrefix = 8;

QString fill(QString text, const QString &first, const QString &second = QString(), const QString &third = QString())
{
    text.replace(QStringLiteral("{0}"), first);
    if (!second.isNull())
        text.replace(QStringLiteral("{1}"), second);
    if (!third.isNull())
        text.replace(QStringLiteral("{2}"), third);
    return text;
}

// In the interface language, as the session picker writes its times.
QString timeOfDay(HistoryTime time) { return InterfaceLanguage::timeOfDay(time.toDateTime()); }

QString kindTitle(const QString &kind) { return L10n::tr(LivePrintHistoryKinds::title(kind)); }

QVariantMap option(const QString &value, const QString &label)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

// A room with neither name nor number is recorded under the placeholder name: shown in the
// merchant's language, as the room list shows it.
QString shownRoomName(const QString &name)
{
    return name == RoomListItem::namelessDisplayName ? L10n::tr(name) : name;
}

// Why a load failed, where it can be told: a link in the file's place is refused until it is
// deleted, and the window says so in the live page's words, which name what to delete; a folder
// that cannot be written is named as such. Neither is sent to the disk's free space.
QString failedLoadText(const LivePrintHistoryStore &store, const QString &account)
{
    if (store.isDatabaseLinked(account))
        return LiveRoomViewModel::historyPausedLinkedNotice;
    // The store knows why its journal cannot be written; without that, the folder's mode tells.
    switch (store.journalFailure(account)) {
    case LivePrintHistoryStore::JournalFailure::notWritable:
        return kUnwritableFolder;
    case LivePrintHistoryStore::JournalFailure::diskFull:
        // A start on a full disk says so in its own lines.
        return store.fullDisk(account) ? kLoadFailed : kDiskFull;
    case LivePrintHistoryStore::JournalFailure::none:
    case LivePrintHistoryStore::JournalFailure::other:
        break;
    }
    const QFileInfo folder(store.root());
    if (folder.isDir() && !folder.isWritable())
        return kUnwritableFolder;
    return kLoadFailed;
}

// Runs `work` on the UI thread unless the view model is gone by then. The guard is made on the UI
// thread when the request starts; the store's thread only copies it.
using Guard = QPointer<LivePrintHistoryWindowViewModel>;

template <typename Work>
void onUiThread(const Guard &guard, Work work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, work = std::move(work)]() mutable {
            if (guard)
                work(guard.data());
        },
        Qt::QueuedConnection);
}
} // namespace

LivePrintHistoryWindowViewModel::LivePrintHistoryWindowViewModel(LivePrintHistoryController &controller,
                                                                 std::optional<QString> initialSelection,
                                                                 QString selectedSession, int pageSize, QObject *parent)
    : QObject(parent),
      m_controller(&controller),
      m_initialSelection(std::move(initialSelection)),
      m_records(this),
      m_selectedSession(std::move(selectedSession)),
      m_pageSize(std::max(1, pageSize))
{
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(searchPauseMs);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { resetPageAndReload(); });
    connect(&controller, &LivePrintHistoryController::revisionChanged, this, [this] { reload(std::nullopt); });
    connect(&controller, &LivePrintHistoryController::storageFailedChanged, this,
            &LivePrintHistoryWindowViewModel::noticeChanged);
    // The store reports from its own thread; the answer is read again here on the UI thread.
    connect(&controller.store(), &LivePrintHistoryStore::changed, this, [this](const LivePrintHistoryStore::Change &change) {
        if (m_controller && change.account == m_controller->account())
            updateWaitingToSave();
    });
    // Every text here is looked up when read: a language switch has each one read again.
    m_busyRetry = new QTimer(this);
    m_busyRetry->setSingleShot(true);
    m_busyRetry->setInterval(busyRetryMs);
    connect(m_busyRetry, &QTimer::timeout, this, [this] {
        if (m_busy)
            reload(std::exchange(m_pendingSelection, std::nullopt));
    });
    connect(&AppLocalization::shared(), &AppLocalization::codeChanged, this, [this] {
        Q_EMIT languageChanged();
        Q_EMIT sessionsChanged();
        m_records.retranslate();
        Q_EMIT recordsChanged();
        Q_EMIT selectionChanged();
        Q_EMIT noticeChanged();
    });
    updateWaitingToSave();
}

void LivePrintHistoryWindowViewModel::updateWaitingToSave()
{
    const bool known = m_controller && !m_controller->account().isEmpty();
    const bool waiting = known && m_controller->store().isWaitingToSave(m_controller->account());
    const QString aside = known ? m_controller->store().damagedCopy(m_controller->account()).value_or(QString()) : QString();
    const auto carried = known ? m_controller->store().carriedOver(m_controller->account()) : std::nullopt;
    const auto interruption = known ? m_controller->store().interruption(m_controller->account()) : std::nullopt;
    const auto stalled = known ? m_controller->store().stalledRuns(m_controller->account()) : std::nullopt;
    const bool unmarked = waiting && m_controller->store().isStallUnmarked(m_controller->account());
    const auto fullDisk = known ? m_controller->store().fullDisk(m_controller->account()) : std::nullopt;
    if (waiting == m_waitingToSave && aside == m_damagedCopy && carried == m_carriedOver
        && interruption == m_interruption && stalled == m_stalledRuns && unmarked == m_stallUnmarked
        && fullDisk == m_fullDisk)
        return;
    // Reads go on beside stalled writes: only the records waiting to be saved are said.
    m_waitingToSave = waiting;
    m_stallUnmarked = unmarked;
    m_damagedCopy = aside;
    m_carriedOver = carried;
    m_interruption = interruption;
    m_stalledRuns = stalled;
    m_fullDisk = fullDisk;
    Q_EMIT noticeChanged();
}

// MARK: options

QList<LivePrintHistorySession> LivePrintHistoryWindowViewModel::roomSessions() const
{
    QList<LivePrintHistorySession> rooms;
    QSet<QString> seen;
    for (const LivePrintHistorySession &session : m_sessions) {
        if (session.roomID.isEmpty() || seen.contains(session.roomID))
            continue;
        seen.insert(session.roomID);
        rooms.append(session);
    }
    return rooms;
}

QVariantList LivePrintHistoryWindowViewModel::sessionOptions() const
{
    QVariantList options{option(QString(), L10n::tr(kAllSessions))};
    for (const LivePrintHistorySession &session : m_sessions) {
        if (m_selectedRoom.isEmpty() || session.roomID == m_selectedRoom)
            options.append(option(session.id, session.title(L10n::tr(kOngoingSession))));
    }
    return options;
}

QVariantList LivePrintHistoryWindowViewModel::roomOptions() const
{
    QVariantList options{option(QString(), L10n::tr(kAllRooms))};
    for (const LivePrintHistorySession &session : roomSessions())
        options.append(option(session.roomID, session.roomName.isEmpty() ? L10n::tr(kUnnamedRoom) : shownRoomName(session.roomName)));
    return options;
}

QVariantList LivePrintHistoryWindowViewModel::stateOptions() const
{
    QVariantList options{option(QString(), L10n::tr(kAllStates))};
    for (const QString &kind : LivePrintHistoryKinds::allKinds())
        options.append(option(kind, kindTitle(kind)));
    return options;
}

// MARK: filters

void LivePrintHistoryWindowViewModel::setSelectedSession(const QString &value)
{
    if (value == m_selectedSession)
        return;
    m_selectedSession = value;
    Q_EMIT filtersChanged();
    resetPageAndReload();
}

void LivePrintHistoryWindowViewModel::setStateFilter(const QString &value)
{
    if (value == m_stateFilter)
        return;
    m_stateFilter = value;
    Q_EMIT filtersChanged();
    resetPageAndReload();
}

void LivePrintHistoryWindowViewModel::setSelectedRoom(const QString &value)
{
    if (value == m_selectedRoom)
        return;
    m_selectedRoom = value;
    m_selectedSession.clear();
    Q_EMIT filtersChanged();
    Q_EMIT sessionsChanged();
    resetPageAndReload();
}

void LivePrintHistoryWindowViewModel::setSearchText(const QString &value)
{
    if (value == m_searchText)
        return;
    m_searchText = value;
    Q_EMIT filtersChanged();
    if (m_sessions.isEmpty())
        return;
    m_searchTimer->start(); // a new edit restarts the pause
}

void LivePrintHistoryWindowViewModel::resetPageAndReload() { turnToPage(0); }

void LivePrintHistoryWindowViewModel::turnToPage(int offset)
{
    const bool wasTurning = turningPage();
    m_offset = offset;
    setSelected(std::nullopt);
    Q_EMIT recordsChanged();
    if (turningPage() != wasTurning)
        Q_EMIT loadingChanged();
    reload(std::nullopt);
}

LivePrintHistoryStore::Filters LivePrintHistoryWindowViewModel::filters() const
{
    LivePrintHistoryStore::Filters f;
    if (!m_selectedSession.isEmpty())
        f.session = m_selectedSession;
    // Orders called off, labels printed before and orders printed by hand are stored as skipped:
    // each filter takes only its own.
    if (LivePrintHistoryKinds::skipKinds().contains(m_stateFilter)) {
        f.state = LivePrintHistoryState::skipped;
        f.skipKind = m_stateFilter;
    } else {
        f.state = LivePrintHistoryStates::fromString(m_stateFilter);
        if (f.state == LivePrintHistoryState::skipped)
            f.skipKind = QString();
    }
    if (!m_selectedRoom.isEmpty())
        f.room = m_selectedRoom;
    f.search = m_searchText;
    return f;
}

// MARK: view state

QVariantList LivePrintHistoryWindowViewModel::recordRows() const
{
    QVariantList rows;
    rows.reserve(m_records.rowCount());
    for (int i = 0; i < m_records.rowCount(); ++i)
        rows.append(m_records.row(i));
    return rows;
}

QString LivePrintHistoryWindowViewModel::pagerText() const
{
    return L10n::tr(fill(kPagerTemplate, QString::number(m_offset / m_pageSize + 1), QString::number(m_records.rowCount())));
}

namespace {
using StalledRun = LivePrintHistoryStore::StalledRun;

QList<StalledRun> timed(const LivePrintHistoryStore::StalledRuns &runs)
{
    QList<StalledRun> known;
    for (const StalledRun &run : runs.runs) {
        if (run.since)
            known.append(run);
    }
    return known;
}

// "12/18/2026 1:01:05 AM – 1:10:40 AM": the end's date only when it is another day's. To the
// second: orders of the same minute as a span's ends may have printed, and their rows say so.
// A span begins mid-second, and orders received earlier in that second printed: it is shown from
// the first whole second after its start, the first of which no order printed.
QString span(const StalledRun &run)
{
    const double first = std::ceil(run.since->unixSeconds());
    const bool whole = !run.until || *run.until >= HistoryTime::fromUnix(first);
    const QDateTime since = (whole ? HistoryTime::fromUnix(first) : *run.since).toDateTime().toLocalTime();
    QString text = InterfaceLanguage::dateAndTime(since, true);
    if (!run.until || *run.until < *run.since)
        return text;
    const QDateTime until = run.until->toDateTime().toLocalTime();
    return text + QStringLiteral(" – ")
        + (until.date() == since.date() ? InterfaceLanguage::timeOfDay(until, true) : InterfaceLanguage::dateAndTime(until, true));
}
} // namespace

QString LivePrintHistoryWindowViewModel::diskFullText() { return kDiskFull; }

QString LivePrintHistoryWindowViewModel::unwritableFolderText() { return kUnwritableFolder; }

QString LivePrintHistoryWindowViewModel::stalledRunsKey(const LivePrintHistoryStore::StalledRuns &runs)
{
    const auto quit = [](const QList<StalledRun> &list) {
        return std::any_of(list.cbegin(), list.cend(), [](const StalledRun &run) { return run.quit; });
    };
    const QList<StalledRun> known = timed(runs);
    if (known.isEmpty())
        return quit(runs.runs) ? kStalledQuitUnknownTime : kStalledRunUnknownTime;
    if (known.size() == 1 && !runs.earlier)
        return known.first().quit ? kStalledQuit : kStalledRunEnded;
    return quit(known) ? kStalledRunsQuit : kStalledRunsEnded;
}

QString LivePrintHistoryWindowViewModel::stalledRunsSpans(const LivePrintHistoryStore::StalledRuns &runs)
{
    const QList<StalledRun> known = timed(runs);
    QStringList spans;
    for (qsizetype i = std::max<qsizetype>(0, known.size() - kShownStalledSpans); i < known.size(); ++i)
        spans.append(span(known.at(i)));
    if (runs.earlier || known.size() > kShownStalledSpans)
        spans.prepend(QStringLiteral("…"));
    return spans.join(QStringLiteral(", "));
}

QString LivePrintHistoryWindowViewModel::stalledRunsText(const LivePrintHistoryStore::StalledRuns &runs)
{
    QString text = fill(L10n::tr(stalledRunsKey(runs)), stalledRunsSpans(runs));
    // A mark that could not be read beside ones that could: that run is said apart, without a time.
    const QList<StalledRun> known = timed(runs);
    if (!known.isEmpty() && known.size() < runs.runs.size()) {
        LivePrintHistoryStore::StalledRuns unknown;
        for (const StalledRun &run : runs.runs) {
            if (!run.since)
                unknown.runs.append(run);
        }
        text += u'\n' + L10n::tr(stalledRunsKey(unknown));
    }
    return text;
}

QString LivePrintHistoryWindowViewModel::noticeText() const
{
    // Every notice of this start is shown, one a line: none hides another.
    QStringList lines;
    if (m_fullDisk) {
        // Buyer names and comments, shown as plain text.
        lines.append(L10n::tr(kDiskFull));
        if (m_fullDisk->orders > 0) {
            QString named = m_fullDisk->named.join(QStringLiteral("、"));
            if (m_fullDisk->orders > m_fullDisk->named.size())
                named += QStringLiteral(" …");
            lines.append(fill(L10n::tr(kDiskFullOrders), QString::number(m_fullDisk->orders), named));
        }
    }
    if (m_busy)
        lines.append(L10n::tr(kBusy));
    if (m_waitingToSave)
        lines.append(L10n::tr(kWaitingToSave));
    if (m_waitingToSave && m_stallUnmarked)
        lines.append(L10n::tr(kStallUnmarked));
    if (!m_damagedCopy.isEmpty()) {
        QString text = fill(L10n::tr(kDamagedSetAside), m_damagedCopy);
        if (m_carriedOver) {
            const QString records = QString::number(m_carriedOver->records);
            text += u' '
                + (m_carriedOver->lost ? fill(L10n::tr(kCarriedOver), records, QString::number(*m_carriedOver->lost))
                                       : fill(L10n::tr(kCarriedOverLostUnknown), records));
        }
        lines.append(text);
    }
    if (m_stalledRuns)
        lines.append(stalledRunsText(*m_stalledRuns));
    const bool storageFailed = m_controller && m_controller->storageFailed();
    if (m_interruption && m_interruption->orders > 0) {
        // Buyer names and comments, shown as plain text.
        QString named = m_interruption->named.join(QStringLiteral("、"));
        if (m_interruption->orders > m_interruption->named.size())
            named += QStringLiteral(" …");
        const QString orders = QString::number(m_interruption->orders);
        // The warning starts a line of its own: the list ends with a buyer's comment, which ends
        // with anything, and the warning ran on as if it were part of the last one.
        QString text = m_interruption->runs > 1
            ? fill(L10n::tr(kInterruptedRunsOrders), orders, named, QString::number(m_interruption->runs))
                + u'\n' + L10n::tr(kLastMomentsUnrecordedRuns)
            : fill(L10n::tr(kInterruptedOrders), orders, named) + u'\n' + L10n::tr(kLastMomentsUnrecorded);
        if (storageFailed && !m_waitingToSave)
            text += u' ' + L10n::tr(kStorageFailed);
        lines.append(text);
    } else if (storageFailed && !m_waitingToSave) {
        lines.append(L10n::tr(kStorageFailed));
    }
    // Beside a run whose records could not be saved, a run with every recorded order settled
    // reassures about nothing.
    if (m_interruption && m_interruption->orders == 0 && !m_stalledRuns)
        lines.append(m_interruption->runs > 1 ? fill(L10n::tr(kInterruptedRunsNoneLost), QString::number(m_interruption->runs))
                                              : L10n::tr(kInterruptedNoneLost));
    // A failed read is said when nothing weightier is.
    if (!m_error.isEmpty() && lines.isEmpty())
        lines.append(L10n::tr(m_error));
    // The last export's outcome has a line of its own: neither a reload nor a weightier notice
    // hides it. The path is shown as it is, never looked up.
    if (!m_exportFailure.isEmpty())
        lines.append(m_exportFailure);
    else if (!m_exportedTo.isEmpty())
        lines.append(fill(L10n::tr(kExportedTo), QDir::toNativeSeparators(m_exportedTo)));
    return lines.join(u'\n');
}

bool LivePrintHistoryWindowViewModel::noticeIsWarning() const
{
    // An interrupted run is a warning even with every recorded order settled: its last orders
    // may have left no record.
    return m_busy || m_waitingToSave || !m_damagedCopy.isEmpty() || m_stalledRuns || m_interruption || m_fullDisk
        || (m_controller && m_controller->storageFailed()) || !m_error.isEmpty() || !m_exportFailure.isEmpty();
}

// Named in the merchant's language; what the file holds stays the same in every language.
QString LivePrintHistoryWindowViewModel::proposedExportName() const { return L10n::tr(kExportName); }

QVariantMap LivePrintHistoryWindowViewModel::detail() const
{
    return m_selected ? detail(*m_selected, m_records.printedByRetry().contains(m_selected->id)) : QVariantMap();
}

QString LivePrintHistoryWindowViewModel::shownKind(const LivePrintHistoryRecord &record, bool printedByRetry)
{
    const LivePrintHistoryEvent latest = record.latest();
    // The failure stays in the record; the order itself was printed when it was tried again.
    if (printedByRetry && latest.state == LivePrintHistoryState::failed)
        return LivePrintHistoryKinds::printedByHand;
    return LivePrintHistoryKinds::kind(latest);
}

QVariantMap LivePrintHistoryWindowViewModel::detail(const LivePrintHistoryRecord &record, bool printedByRetry)
{
    const LivePrintHistoryEvent latest = record.latest();
    const QString kind = shownKind(record, printedByRetry);
    const bool retried = kind != LivePrintHistoryKinds::kind(latest);
    QVariantMap pane;
    pane.insert(QStringLiteral("state"), kind);
    pane.insert(QStringLiteral("stateTitle"), kindTitle(kind));
    pane.insert(QStringLiteral("message"), L10n::tr(retried ? kPrintedByRetry : latest.message));
    pane.insert(QStringLiteral("sentBefore"), record.wasSent() && latest.state != LivePrintHistoryState::sent);
    pane.insert(QStringLiteral("roomName"), shownRoomName(record.roomName.value_or(QString())));
    pane.insert(QStringLiteral("content"), record.content);
    // The summary joins the print settings with " · ": each is a text of its own.
    QStringList settings = latest.snapshot.summary().split(QStringLiteral(" · "));
    for (QString &setting : settings)
        setting = L10n::tr(setting);
    pane.insert(QStringLiteral("summary"), settings.join(QStringLiteral(" · ")));
    const bool expected = latest.deadline && latest.state == LivePrintHistoryState::waiting;
    pane.insert(QStringLiteral("expected"), expected ? L10n::tr(fill(kExpectedTemplate, timeOfDay(*latest.deadline)))
                                                     : QString());
    const std::optional<QString> related = latest.relatedID ? latest.relatedID : record.relatedRecordID;
    pane.insert(QStringLiteral("hasRelated"), related.has_value());
    pane.insert(QStringLiteral("relatedId"), related.value_or(QString()));
    pane.insert(QStringLiteral("sentNote"), latest.state == LivePrintHistoryState::sent);
    QVariantList timeline;
    for (const LivePrintHistoryEvent &event : record.events) {
        QString title;
        const bool automatic = event.reason == u"received";
        if (automatic || event.reason == u"manual_clicked") {
            if (event.attemptID)
                title = L10n::tr(fill(automatic ? kAutomaticAttemptTemplate : kManualAttemptTemplate,
                                      event.attemptID->left(kAttemptPrefix)));
            else
                title = L10n::tr(automatic ? kAutomaticTitle : kManualTitle);
        }
        timeline.append(QVariantMap{
            {QStringLiteral("id"), event.id},
            {QStringLiteral("state"), LivePrintHistoryKinds::kind(event)},
            {QStringLiteral("title"), title},
            {QStringLiteral("message"), L10n::tr(event.message)},
            {QStringLiteral("time"), timeOfDay(event.time)},
            {QStringLiteral("errorType"),
             event.errorType ? L10n::tr(fill(kErrorTypeTemplate, *event.errorType)) : QString()},
        });
    }
    pane.insert(QStringLiteral("timeline"), timeline);
    pane.insert(QStringLiteral("diagnosticId"), L10n::tr(fill(kDiagnosticTemplate, record.id)));
    return pane;
}

bool LivePrintHistoryWindowViewModel::windowVisible() const
{
    return m_controller && m_controller->isWindowVisible();
}

void LivePrintHistoryWindowViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void LivePrintHistoryWindowViewModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT noticeChanged();
}

void LivePrintHistoryWindowViewModel::setExportOutcome(const QString &exportedTo, const QString &failure)
{
    if (m_exportedTo == exportedTo && m_exportFailure == failure)
        return;
    m_exportedTo = exportedTo;
    m_exportFailure = failure;
    Q_EMIT noticeChanged();
}

void LivePrintHistoryWindowViewModel::setSelected(std::optional<LivePrintHistoryRecord> record)
{
    m_selected = std::move(record);
    Q_EMIT selectionChanged();
}

// MARK: loading

void LivePrintHistoryWindowViewModel::reload(const QString &select)
{
    reload(select.isEmpty() ? std::nullopt : std::optional<QString>(select));
}

void LivePrintHistoryWindowViewModel::reload(std::optional<QString> select)
{
    if (!windowVisible())
        return;
    if (m_loading) {
        m_reloadPending = true;
        if (select)
            m_pendingSelection = select;
        return;
    }
    const QString account = m_controller->account();
    const QUuid generation = QUuid::createUuid();
    m_loadGeneration = generation;
    setLoading(true);
    const QString session = m_selectedSession;
    const QString state = m_stateFilter;
    const int offset = m_offset;
    const QString room = m_selectedRoom;
    const QString search = m_searchText;
    m_controller->store().load(
        account, filters(), m_pageSize + 1, offset,
        [guard = Guard(this), generation, account, session, state, offset, room, search,
         select](LivePrintHistoryStore::LoadResult result) {
            onUiThread(guard, [=, result = std::move(result)](LivePrintHistoryWindowViewModel *self) {
                self->applyLoad(generation, account, session, state, offset, room, search, select, result);
            });
        });
}

void LivePrintHistoryWindowViewModel::applyLoad(const QUuid &generation, const QString &account, const QString &session,
                                                const QString &state, int offset, const QString &room,
                                                const QString &search, const std::optional<QString> &select,
                                                const LivePrintHistoryStore::LoadResult &result)
{
    if (generation != m_loadGeneration || !m_controller || m_controller->account() != account)
        return;
    if (!windowVisible()) {
        // Loads resume when the window shows again rather than staying "loading" for good.
        setLoading(false);
        m_reloadPending = true;
        if (select && !m_pendingSelection)
            m_pendingSelection = select;
        return;
    }
    setLoading(false);
    if (session != m_selectedSession || state != m_stateFilter || offset != m_offset || room != m_selectedRoom
        || search != m_searchText) {
        m_reloadPending = false;
        const std::optional<QString> next = m_pendingSelection ? m_pendingSelection : select;
        m_pendingSelection.reset();
        reload(next);
        return;
    }
    // Another program holds the database: said so, and loaded again once it can be read.
    const bool busy = result.error && result.busy;
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT loadingChanged();
        Q_EMIT noticeChanged();
    }
    if (busy) {
        if (select && !m_pendingSelection)
            m_pendingSelection = select;
        m_busyRetry->start();
    } else if (result.error) {
        setError(failedLoadText(m_controller->store(), account));
    } else {
        m_sessions = result.sessions;
        m_shownOffset = offset;
        m_hasNextPage = result.records.size() > m_pageSize;
        // A live's reload of the page shown keeps its rows in place; another page or filter replaces them.
        const QStringList page{session, state, QString::number(offset), room, search};
        m_records.setRecords(result.records.mid(0, m_pageSize), result.printedByRetry, page == m_shownPage);
        m_shownPage = page;
        setError(QString());
        Q_EMIT sessionsChanged();
        Q_EMIT recordsChanged();
        const std::optional<QString> target = select ? select : (m_selected ? std::optional(m_selected->id) : std::nullopt);
        if (!target) {
            setSelected(records().isEmpty() ? std::nullopt : std::optional(records().first()));
        } else {
            const auto found = std::find_if(records().cbegin(), records().cend(),
                                            [&](const LivePrintHistoryRecord &r) { return r.id == *target; });
            if (found != records().cend())
                setSelected(*found);
            else
                find(*target);
        }
    }
    if (m_reloadPending) {
        m_reloadPending = false;
        const std::optional<QString> next = std::exchange(m_pendingSelection, std::nullopt);
        reload(next);
    }
}

void LivePrintHistoryWindowViewModel::find(const QString &id)
{
    if (!m_controller)
        return;
    const QString account = m_controller->account();
    m_controller->store().find(account, id, [guard = Guard(this), account](std::optional<LivePrintHistoryRecord> record) {
        onUiThread(guard, [account, record = std::move(record)](LivePrintHistoryWindowViewModel *self) {
            if (!self->m_controller || self->m_controller->account() != account || !self->windowVisible())
                return;
            if (record)
                self->setSelected(record);
            else
                self->setError(kRelatedMissing);
        });
    });
}

void LivePrintHistoryWindowViewModel::selectRecord(const QString &id)
{
    const auto found = std::find_if(records().cbegin(), records().cend(),
                                    [&](const LivePrintHistoryRecord &r) { return r.id == id; });
    setSelected(found == records().cend() ? std::nullopt : std::optional(*found));
}

void LivePrintHistoryWindowViewModel::previousPage() { turnToPage(std::max(0, m_offset - m_pageSize)); }

void LivePrintHistoryWindowViewModel::nextPage() { turnToPage(m_offset + m_pageSize); }

void LivePrintHistoryWindowViewModel::exportTo(const QVariant &destination)
{
    if (!m_controller)
        return;
    // A file URL, or the plain path the save dialog gives for a name the merchant typed.
    const QString path = SaveDialogName::pathOf(destination);
    if (path.isEmpty()) {
        // A cancelled dialog answers nothing; any other answer says why nothing was written.
        const QString given = destination.toString();
        if (!given.isEmpty())
            setExportOutcome(QString(), ExportDestination::refusalMessage(given, 0));
        return;
    }
    // The save panel writes over a file of the same name without asking: only a confirmed
    // replacement writes.
    if (ExportDestination::asksBeforeReplacing(path, [self = QPointer(this), path] {
            if (self)
                self->writeExport(path);
        }))
        return;
    writeExport(path);
}

void LivePrintHistoryWindowViewModel::writeExport(const QString &path)
{
    if (!m_controller || m_exportBusy)
        return;
    const QString account = m_controller->account();
    m_exportBusy = true;
    Q_EMIT exportBusyChanged();
    setExportOutcome(QString(), QString());
    m_controller->store().exportHistory(account, filters(), path, [guard = Guard(this), account, path](bool ok) {
        onUiThread(guard, [account, ok, path](LivePrintHistoryWindowViewModel *self) {
            if (!self->m_controller || self->m_controller->account() != account)
                return;
            self->m_exportBusy = false;
            Q_EMIT self->exportBusyChanged();
            // Where the file went, or the file and the reason in the merchant's language.
            if (ok)
                self->setExportOutcome(path, QString());
            else
                self->setExportOutcome(QString(), ExportDestination::refusalMessage(path, 0));
        });
    });
}

void LivePrintHistoryWindowViewModel::contentShown() { reload(m_initialSelection); }

void LivePrintHistoryWindowViewModel::windowShownAgain()
{
    if (!m_reloadPending || m_loading)
        return;
    m_reloadPending = false;
    reload(std::exchange(m_pendingSelection, std::nullopt));
}

void LivePrintHistoryWindowViewModel::contentHidden()
{
    // The window showed the warning about unsaved records: seen, it ends.
    if (m_controller)
        m_controller->acknowledgeStorageWarning();
    m_loadGeneration = QUuid::createUuid();
    setLoading(false);
    m_reloadPending = false;
    m_busyRetry->stop();
    if (m_busy) {
        m_busy = false;
        Q_EMIT loadingChanged();
        Q_EMIT noticeChanged();
    }
}
