/*
 * Holds a live comment list twice: the working rows, which edits change at once, and the shown
 * copy, which is what views read. Edits note what they touched and ask for a publish, which runs
 * directly or when a timer fires and turns the gathered edits into row removals, changes and one
 * insert. Each row gets a rising sequence number on arrival; both lists stay sorted by it, so a
 * row is found in either by binary search. Settled rows over a limit are trimmed, oldest first.
 * The presentation functions derive texts and colour kinds from one row's flags alone.
 */
#include "LiveCommentListModel.h"

#include "app/Localization.h"
#include "live/LiveComment.h"
#include "models/TextRules.h"
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace {
const QString kFan = QStringLiteral("1");
const QString kMyBlackText = QStringLiteral("黑");
const QString kMyBlackToolTip = QStringLiteral("已加入我的黑名单");
const QString kOtherBlackToolTip = QStringLiteral("其他商家拉黑等级：");
const QString kLevelPrefix = QStringLiteral("LV");
// The history state that outranks a row's own flags when its background and hover kinds are
// chosen.
const QString kSent = QStringLiteral("sent");

struct StatusText {
    LiveCommentStatus::Kind kind;
    QString text;
};
// Kind None has no entry here, so statusText() answers it with an empty string.
const StatusText statusTexts[] = {
    {LiveCommentStatus::Waiting, QStringLiteral("等待")},
    {LiveCommentStatus::Unknown, QStringLiteral("结果未知")},
    {LiveCommentStatus::Printed, QStringLiteral("已发送到打印机")},
    {LiveCommentStatus::Failed, QStringLiteral("失败")},
    {LiveCommentStatus::Checked, QStringLiteral("已选")},
};
} // namespace

const QString LiveCommentListModel::blockedPrefix = QStringLiteral("已屏蔽：");
const QString LiveCommentListModel::noFormatNote = QStringLiteral("未选择弹幕格式，未按订单打印");

QString LiveCommentPresentation::shownContent(const QString &content)
{
    return TextRules::keycapsAsCharacters(content);
}

QString LiveCommentPresentation::displayUserName(const QString &user)
{
    return LiveComment::shownUserName(user, L10n::tr);
}

// The first match wins, so the order is the priority: a row that is both printed and waiting again
// gets "printed" here, while statusKind() reports it as Waiting.
QString LiveCommentPresentation::backgroundKind(const LiveCommentRow &row)
{
    // A history event other than sent does not decide; the comment's own flags do.
    if (row.historyState == kSent)
        return kSent;
    if (row.blackBgShow)
        return QStringLiteral("black");
    if (row.printFailed)
        return QStringLiteral("failed");
    if (row.printUnknown)
        return QStringLiteral("unknown");
    if (row.printed)
        return QStringLiteral("printed");
    if (row.isWaiting || row.checked)
        return QStringLiteral("selected");
    return QStringLiteral("plain");
}

// Tests the flags in the same order as backgroundKind(), with blacklisted and failed rows sharing
// one kind. A change of priority in one must be made in the other, or a row's hover would no
// longer match its background.
QString LiveCommentPresentation::hoverKind(const LiveCommentRow &row)
{
    if (row.historyState == kSent)
        return kSent;
    if (row.blackBgShow || row.printFailed)
        return QStringLiteral("danger");
    if (row.printUnknown)
        return QStringLiteral("unknown");
    if (row.printed)
        return QStringLiteral("printed");
    if (row.isWaiting || row.checked)
        return QStringLiteral("selected");
    return QStringLiteral("plain");
}

// Ranks the flags differently from backgroundKind(): waiting comes first, and printed comes before
// failed. A row flagged both printed and failed therefore reads as Printed on a "failed"
// background. The history state plays no part.
LiveCommentStatus::Kind LiveCommentPresentation::statusKind(const LiveCommentRow &row)
{
    if (row.isWaiting)
        return LiveCommentStatus::Waiting;
    if (row.printUnknown)
        return LiveCommentStatus::Unknown;
    if (row.printed)
        return LiveCommentStatus::Printed;
    if (row.printFailed)
        return LiveCommentStatus::Failed;
    if (row.checked)
        return LiveCommentStatus::Checked;
    return LiveCommentStatus::None;
}

QString LiveCommentPresentation::statusText(LiveCommentStatus::Kind kind)
{
    for (const StatusText &entry : statusTexts) {
        if (kind == entry.kind)
            return entry.text;
    }
    return {};
}

// The merchant's own blacklist hides the level: a row with isMyBlack and level 3 shows the first
// text, and only without the flag does it show "LV3".
QString LiveCommentPresentation::blacklistText(const LiveCommentRow &row)
{
    if (row.isMyBlack)
        return kMyBlackText;
    if (row.blackLevel > 0)
        return kLevelPrefix + QString::number(row.blackLevel);
    return {};
}

QString LiveCommentPresentation::blacklistToolTip(const LiveCommentRow &row)
{
    if (row.isMyBlack)
        return kMyBlackToolTip;
    if (row.blackLevel > 0)
        return kOtherBlackToolTip + blacklistText(row);
    return {};
}

// The blocked keyword takes precedence over the missing format. The latter is noted only while
// nothing else has happened to the row: no history state, not waiting, not failed, not unknown.
QString LiveCommentPresentation::blockedNote(const LiveCommentRow &row)
{
    // A comment printed by hand afterwards no longer says why it was not printed by itself.
    if (row.printed)
        return {};
    if (row.blockedKeyword)
        return LiveCommentListModel::blockedPrefix + *row.blockedKeyword;
    const bool untouched = row.historyState.isEmpty() && !row.isWaiting && !row.printFailed && !row.printUnknown;
    return row.passedWithoutFormat && untouched ? LiveCommentListModel::noFormatNote : QString();
}

LiveCommentListModel::LiveCommentListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_publishTimer.setSingleShot(true);
    connect(&m_publishTimer, &QTimer::timeout, this, &LiveCommentListModel::publish);
    // A nameless commenter is named in the merchant's language.
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, this, [this](const QVariant &) {
        // An empty list has no last row to name, so the signal is skipped. Only the two roles that
        // contain the user name are refreshed.
        if (!m_shown.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {UserNameRole, ToolTipRole});
    });
}

// The working rows are heap copies owned by this model; the shown rows are plain values and need
// no deletion.
LiveCommentListModel::~LiveCommentListModel() { qDeleteAll(m_rows); }

int LiveCommentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

// Reads the shown copy only, never the working rows, so what a view gets always matches the row
// signals it has been sent, even while edits wait to be published.
QVariant LiveCommentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown.size())
        return {};
    const LiveCommentRow &row = m_shown.at(index.row());
    switch (role) {
    case CommentIdRole:
        return row.id;
    case UserNameRole:
        return LiveCommentPresentation::displayUserName(row.user);
    case ContentRole:
        return LiveCommentPresentation::shownContent(row.content);
    case ToolTipRole:
        return QString(LiveCommentPresentation::displayUserName(row.user) + u':'
                       + LiveCommentPresentation::shownContent(row.content));
    case OrderNumberRole:
        return row.orderNumber;
    case BlacklistTextRole:
        return LiveCommentPresentation::blacklistText(row);
    case BlacklistToolTipRole:
        return LiveCommentPresentation::blacklistToolTip(row);
    case IsMyBlackRole:
        return row.isMyBlack;
    case IsFanRole:
        // The fan status is a string, so it is compared with the text "1", not with a number.
        return row.fansStatus == kFan;
    case BlockedNoteRole:
        return LiveCommentPresentation::blockedNote(row);
    case StatusKindRole:
        return int(LiveCommentPresentation::statusKind(row));
    case StatusTextRole:
        return LiveCommentPresentation::statusText(LiveCommentPresentation::statusKind(row));
    case HistoryStateRole:
        return row.historyState;
    case HistoryMessageRole:
        return row.historyMessage;
    case BackgroundKindRole:
        return LiveCommentPresentation::backgroundKind(row);
    case HoverKindRole:
        return LiveCommentPresentation::hoverKind(row);
    case ArrivedOddRole:
        // Striped by arrival, read from the shown row's place: no call back into the model per row.
        return m_shownSequence.at(index.row()) % 2 == 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveCommentListModel::roleNames() const
{
    return {
        {CommentIdRole, "commentId"},
        {UserNameRole, "userName"},
        {ContentRole, "content"},
        {ToolTipRole, "toolTip"},
        {OrderNumberRole, "orderNumber"},
        {BlacklistTextRole, "blacklistText"},
        {BlacklistToolTipRole, "blacklistToolTip"},
        {IsMyBlackRole, "isMyBlack"},
        {IsFanRole, "isFan"},
        {BlockedNoteRole, "blockedNote"},
        {StatusKindRole, "statusKind"},
        {StatusTextRole, "statusText"},
        {HistoryStateRole, "historyState"},
        {HistoryMessageRole, "historyMessage"},
        {BackgroundKindRole, "backgroundKind"},
        {HoverKindRole, "hoverKind"},
        {ArrivedOddRole, "arrivedOdd"},
    };
}

// Returns copies of the working rows, so edits that views have not been shown yet are included.
QList<LiveCommentRow> LiveCommentListModel::rows() const
{
    QList<LiveCommentRow> list;
    list.reserve(m_rows.size());
    for (const LiveCommentRow *row : m_rows)
        list.append(*row);
    return list;
}

QStringList LiveCommentListModel::ids() const
{
    QStringList list;
    list.reserve(m_rows.size());
    for (const LiveCommentRow *row : m_rows)
        list.append(row->id);
    return list;
}

void LiveCommentListModel::setSettledLimit(int limit)
{
    // A negative limit counts as 0, which keeps no settled row unless trimming is held.
    m_settledLimit = std::max(0, limit);
    const qsizetype before = m_rows.size();
    trim();
    if (m_rows.size() != before) {
        Q_EMIT countChanged();
        changed();
    }
}

void LiveCommentListModel::setTrimHeld(bool held)
{
    if (m_trimHeld == held)
        return;
    m_trimHeld = held;
    Q_EMIT trimHeldChanged();
    if (!held) {
        const qsizetype before = m_rows.size();
        trim();
        // trim() does not report what it did, so the size before and after tells whether anything
        // went.
        if (m_rows.size() != before) {
            Q_EMIT countChanged();
            // Marked by hand instead of through changed(), because the publish() below runs in any
            // case and would otherwise follow a started timer or a first publish.
            m_unpublished = true;
        }
    }
    // A view holds still from here on: what was decided before (trims included) shows now, not
    // in the middle of the hold; and once let go, the list is trimmed at once.
    publish();
}

std::optional<LiveCommentRow> LiveCommentListModel::row(const QString &id) const
{
    const qsizetype position = positionOf(id);
    return position < 0 ? std::nullopt : std::optional<LiveCommentRow>(*m_rows.at(position));
}

// Returns -1 for a sequence no longer listed. It relies on m_sequence being in ascending order: in
// 3, 5, 8 the search for 5 gives position 1, while 6 lands on 8 and gives -1.
qsizetype LiveCommentListModel::positionOfSequence(quint64 sequence) const
{
    const auto at = std::lower_bound(m_sequence.cbegin(), m_sequence.cend(), sequence);
    return at != m_sequence.cend() && *at == sequence ? at - m_sequence.cbegin() : -1;
}

// The id leads to a sequence, not a position, since positions shift with each removal and
// sequences never change.
qsizetype LiveCommentListModel::positionOf(const QString &id) const
{
    const auto found = m_sequenceOfId.constFind(id);
    return found == m_sequenceOfId.constEnd() ? -1 : positionOfSequence(found.value());
}

// The id must not be listed yet; append() and reset() check that first. The new sequence is the
// highest so far, so adding it at the end keeps m_sequence sorted.
void LiveCommentListModel::insertRow(const LiveCommentRow &row)
{
    const quint64 sequence = m_nextSequence++;
    m_rows.append(new LiveCommentRow(row));
    m_sequence.append(sequence);
    m_sequenceOfId.insert(row.id, sequence);
    if (row.isSettled())
        m_settled.insert(sequence);
}

void LiveCommentListModel::removeAt(qsizetype position)
{
    const quint64 sequence = m_sequence.at(position);
    // Only a row already published has to be taken from the views. One that came and went between
    // two publishes is never announced to them. A pending change is dropped, as the removal covers
    // it.
    if (sequence < m_publishedUpTo) {
        m_removedShown.append(sequence);
        m_changedShown.remove(sequence);
    }
    // The id is read from the row, so this has to come before the row is deleted.
    m_sequenceOfId.remove(m_rows.at(position)->id);
    m_settled.erase(sequence);
    delete m_rows.at(position);
    m_rows.erase(m_rows.begin() + position);
    m_sequence.erase(m_sequence.begin() + position);
}

// Replaces the row's content but keeps its sequence, and with it its place and stripe. The settled
// set is brought in line here, because a row may become settled or open again.
void LiveCommentListModel::setRow(qsizetype position, const LiveCommentRow &row)
{
    const quint64 sequence = m_sequence.at(position);
    if (sequence < m_publishedUpTo)
        m_changedShown.insert(sequence);
    if (row.isSettled())
        m_settled.insert(sequence);
    else
        m_settled.erase(sequence);
    *m_rows.at(position) = row;
}

// A known id updates its row in place instead of adding a second one. A new row that is already
// settled can be trimmed straight away, for instance with a limit of 0.
void LiveCommentListModel::append(const LiveCommentRow &row)
{
    if (update(row))
        return;
    insertRow(row);
    trim();
    Q_EMIT countChanged();
    changed();
}

// The result says whether the id is listed, not whether anything changed: an identical row returns
// true without a signal or a publish.
bool LiveCommentListModel::update(const LiveCommentRow &row)
{
    const qsizetype position = positionOf(row.id);
    if (position < 0)
        return false;
    if (*m_rows.at(position) == row)
        return true;
    // A row that has just become settled may push the settled count over the limit, so a trim
    // follows, and it can remove this very row.
    setRow(position, row);
    const qsizetype before = m_rows.size();
    trim();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    changed();
    return true;
}

bool LiveCommentListModel::setHistoryState(const QString &id, const QString &state, const QString &message)
{
    const qsizetype position = positionOf(id);
    if (position < 0)
        return false;
    // Works on a copy, so that update() can still compare the new row with the stored one and note
    // the difference.
    LiveCommentRow row = *m_rows.at(position);
    row.historyState = state;
    row.historyMessage = message;
    return update(row);
}

// Asks for the mark of each working row and writes the differences straight into it. This bypasses
// setRow(), so published rows have to be added to m_changedShown here. However many rows differ,
// one publish is requested.
void LiveCommentListModel::refreshHistoryStates(const std::function<HistoryMark(const QString &commentId)> &markOf)
{
    // The history state plays no part in whether a row is settled, so nothing is trimmed here.
    bool any = false;
    for (qsizetype position = 0; position < m_rows.size(); ++position) {
        LiveCommentRow &row = *m_rows[position];
        HistoryMark mark = markOf(row.id);
        if (mark.state == row.historyState && mark.message == row.historyMessage)
            continue;
        row.historyState = std::move(mark.state);
        row.historyMessage = std::move(mark.message);
        if (m_sequence.at(position) < m_publishedUpTo)
            m_changedShown.insert(m_sequence.at(position));
        any = true;
    }
    if (any)
        changed();
}

void LiveCommentListModel::reset(const QList<LiveCommentRow> &rows)
{
    // A publish still waiting has nothing left to tell, as the whole list is replaced below.
    m_publishTimer.stop();
    beginResetModel();
    qDeleteAll(m_rows);
    m_rows.clear();
    m_sequence.clear();
    m_sequenceOfId.clear();
    m_settled.clear();
    for (const LiveCommentRow &row : rows) {
        // A repeated id keeps its first place and takes the later content: a, b, a gives two rows,
        // with a holding the values of its second entry.
        const qsizetype existing = positionOf(row.id);
        if (existing >= 0)
            setRow(existing, row);
        else
            insertRow(row);
    }
    // Trims to the plain limit, without the extra allowance that trim() grants while trimming is
    // held.
    while (m_settled.size() > size_t(m_settledLimit))
        removeAt(positionOfSequence(*m_settled.begin()));
    // A view sees the new list whole at once.
    m_shown.clear();
    m_shownSequence = m_sequence;
    m_shown.reserve(m_rows.size());
    for (const LiveCommentRow *row : std::as_const(m_rows))
        m_shown.append(*row);
    // The shown copy now equals the working rows, so the notes for the next publish start empty.
    // Sequences are not restarted; the published mark moves up to the next one.
    m_removedShown.clear();
    m_changedShown.clear();
    m_publishedUpTo = m_nextSequence;
    m_lastPublishedRows = 0;
    m_unpublished = false;
    endResetModel();
    ++m_generation;
    Q_EMIT generationChanged();
    Q_EMIT countChanged();
}

void LiveCommentListModel::keepOnly(const QSet<QString> &ids)
{
    const qsizetype before = m_rows.size();
    // Goes from the end so that removing a row does not shift the positions still to be visited.
    for (qsizetype position = m_rows.size() - 1; position >= 0; --position) {
        const LiveCommentRow &row = *m_rows.at(position);
        // While trimming is held, settled rows stay even when their id is not in the set, so the
        // list does not shrink under a view that holds still.
        if (!ids.contains(row.id) && !(m_trimHeld && row.isSettled()))
            removeAt(position);
    }
    trim();
    if (m_rows.size() == before)
        return;
    Q_EMIT countChanged();
    changed();
}

// The stripe comes from the sequence's parity, so it survives the removal of neighbours: the row
// with sequence 7 stays odd wherever it moves.
bool LiveCommentListModel::isOddRow(const QString &commentId, int) const
{
    const auto found = m_sequenceOfId.constFind(commentId);
    if (found != m_sequenceOfId.constEnd())
        return found.value() % 2 == 1;
    // A row still shown whose comment the list let go of since.
    for (qsizetype position = 0; position < m_shown.size(); ++position) {
        if (m_shown.at(position).id == commentId)
            return m_shownSequence.at(position) % 2 == 1;
    }
    return false;
}

void LiveCommentListModel::trim()
{
    // The oldest settled comments go first, wherever they sit among the rows still open.
    const size_t limit = size_t(m_settledLimit) + (m_trimHeld ? size_t(heldAllowance) : 0);
    // The settled set is ordered, so its first entry is the oldest. With room for 100 and 103
    // settled, the three lowest sequences go; open rows are neither counted nor removed.
    while (m_settled.size() > limit)
        removeAt(positionOfSequence(*m_settled.begin()));
}

void LiveCommentListModel::setPublishInterval(int milliseconds)
{
    m_publishInterval = std::max(0, milliseconds);
    m_publishTimer.setInterval(m_publishInterval);
    // With no interval, changed() never starts the timer, so whatever was still waiting is
    // published now.
    if (m_publishInterval == 0)
        publish();
}

// Slows down after a large batch of new rows; changed and removed rows do not count. With 12 rows
// in view, a last batch of 12 or more selects the screenful interval, which is tested before the
// busy one. The set interval is the lower bound in both cases.
int LiveCommentListModel::nextPublishDelay() const
{
    if (m_publishInterval > 0 && m_rowsInView > 0 && m_lastPublishedRows >= m_rowsInView)
        return std::max(m_publishInterval, screenfulPublishInterval);
    if (m_publishInterval > 0 && m_lastPublishedRows > busyRows)
        return std::max(m_publishInterval, busyPublishInterval);
    return m_publishInterval;
}

// Zero or less means the view's height in rows is unknown, which turns the screenful rule off. A
// publish already scheduled keeps its delay.
void LiveCommentListModel::setRowsInView(int rows)
{
    rows = std::max(0, rows);
    if (m_rowsInView == rows)
        return;
    m_rowsInView = rows;
    Q_EMIT rowsInViewChanged();
}

void LiveCommentListModel::changed()
{
    m_unpublished = true;
    // A running timer is not restarted, so a steady stream of edits cannot keep putting the
    // publish off.
    if (m_publishInterval == 0)
        publish();
    else if (!m_publishTimer.isActive())
        m_publishTimer.start(nextPublishDelay());
}

void LiveCommentListModel::publish()
{
    m_publishTimer.stop();
    if (!m_unpublished)
        return;
    m_unpublished = false;
    // The shown list has its own positions until this publish is done, so sequences are looked up
    // in it separately.
    const auto shownPosition = [this](quint64 sequence) {
        const auto at = std::lower_bound(m_shownSequence.cbegin(), m_shownSequence.cend(), sequence);
        return at != m_shownSequence.cend() && *at == sequence ? qsizetype(at - m_shownSequence.cbegin()) : -1;
    };
    // The rows gone since, from the last, one removal per run of neighbours.
    QList<qsizetype> removed;
    removed.reserve(m_removedShown.size());
    for (const quint64 sequence : std::as_const(m_removedShown)) {
        const qsizetype position = shownPosition(sequence);
        if (position >= 0)
            removed.append(position);
    }
    m_removedShown.clear();
    std::sort(removed.begin(), removed.end());
    // Working from the end leaves the earlier positions valid. For 2, 3, 4, 7 the first pass
    // removes row 7 alone and the second removes rows 2 to 4 together.
    for (qsizetype end = removed.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && removed.at(begin - 1) == removed.at(begin) - 1)
            --begin;
        const qsizetype first = removed.at(begin);
        const qsizetype last = removed.at(end - 1);
        beginRemoveRows({}, int(first), int(last));
        m_shown.remove(first, last - first + 1);
        m_shownSequence.remove(first, last - first + 1);
        endRemoveRows();
        end = begin;
    }
    // The rows changed since, one change each.
    QList<qsizetype> rowsChanged;
    for (const quint64 sequence : std::as_const(m_changedShown)) {
        const qsizetype shown = shownPosition(sequence);
        const qsizetype listed = positionOfSequence(sequence);
        // A row changed and then changed back equals what is shown and needs no signal.
        if (shown < 0 || listed < 0 || m_shown.at(shown) == *m_rows.at(listed))
            continue;
        m_shown[shown] = *m_rows.at(listed);
        rowsChanged.append(shown);
    }
    m_changedShown.clear();
    std::sort(rowsChanged.begin(), rowsChanged.end());
    // The signals go out only after all changed rows are copied, so a view that reads other rows
    // in response finds them up to date.
    for (const qsizetype position : std::as_const(rowsChanged)) {
        const QModelIndex at = index(int(position));
        Q_EMIT dataChanged(at, at);
    }
    // The new rows, one insert at the end.
    const qsizetype firstNew =
        std::lower_bound(m_sequence.cbegin(), m_sequence.cend(), m_publishedUpTo) - m_sequence.cbegin();
    m_publishedUpTo = m_nextSequence;
    // Zero when this publish brought no new rows, which returns the next delay to the set
    // interval.
    m_lastPublishedRows = m_rows.size() - firstNew;
    if (firstNew < m_rows.size()) {
        const int at = int(m_shown.size());
        beginInsertRows({}, at, at + int(m_rows.size() - firstNew) - 1);
        for (qsizetype position = firstNew; position < m_rows.size(); ++position) {
            m_shown.append(*m_rows.at(position));
            m_shownSequence.append(m_sequence.at(position));
        }
        endInsertRows();
    }
    // Sent after all row signals, also when the gathered edits cancelled out and no row signal was
    // needed.
    Q_EMIT published();
}
