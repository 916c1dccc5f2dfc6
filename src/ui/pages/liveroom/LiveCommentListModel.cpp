#include "LiveCommentListModel.h"

#include <algorithm>

namespace {
const QString kFan = QStringLiteral("1");
const QString kMyBlackText = QStringLiteral("黑");
const QString kMyBlackToolTip = QStringLiteral("已加入我的黑名单");
const QString kOtherBlackToolTip = QStringLiteral("其他商家拉黑等级：");
const QString kLevelPrefix = QStringLiteral("LV");
const QString kSent = QStringLiteral("sent");

struct StatusText {
    LiveCommentStatus::Kind kind;
    QString text;
};
const StatusText statusTexts[] = {
    {LiveCommentStatus::Waiting, QStringLiteral("等待")},
    {LiveCommentStatus::Unknown, QStringLiteral("结果未知")},
    {LiveCommentStatus::Printed, QStringLiteral("已发送到打印机")},
    {LiveCommentStatus::Failed, QStringLiteral("失败")},
    {LiveCommentStatus::Checked, QStringLiteral("已选")},
};
} // namespace

const QString LiveCommentListModel::defaultUserName = QStringLiteral("用户");
const QString LiveCommentListModel::blockedPrefix = QStringLiteral("已屏蔽：");

QString LiveCommentPresentation::displayUserName(const QString &user)
{
    const QString name = user.trimmed();
    return name.isEmpty() ? LiveCommentListModel::defaultUserName : name;
}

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

QString LiveCommentPresentation::blockedNote(const LiveCommentRow &row)
{
    // A blocked comment printed by hand afterwards no longer says it was blocked.
    if (!row.blockedKeyword || row.printed)
        return {};
    return LiveCommentListModel::blockedPrefix + *row.blockedKeyword;
}

LiveCommentListModel::LiveCommentListModel(QObject *parent) : QAbstractListModel(parent) {}

LiveCommentListModel::~LiveCommentListModel() { qDeleteAll(m_rows); }

int LiveCommentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LiveCommentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const LiveCommentRow &row = *m_rows.at(index.row());
    switch (role) {
    case CommentIdRole:
        return row.id;
    case UserNameRole:
        return LiveCommentPresentation::displayUserName(row.user);
    case ContentRole:
        return row.content;
    case ToolTipRole:
        return QString(LiveCommentPresentation::displayUserName(row.user) + u':' + row.content);
    case OrderNumberRole:
        return row.orderNumber;
    case BlacklistTextRole:
        return LiveCommentPresentation::blacklistText(row);
    case BlacklistToolTipRole:
        return LiveCommentPresentation::blacklistToolTip(row);
    case IsMyBlackRole:
        return row.isMyBlack;
    case IsFanRole:
        return row.fansStatus == kFan;
    case BlockedNoteRole:
        return LiveCommentPresentation::blockedNote(row);
    case StatusKindRole:
        return int(LiveCommentPresentation::statusKind(row));
    case StatusTextRole:
        return LiveCommentPresentation::statusText(LiveCommentPresentation::statusKind(row));
    case HistoryStateRole:
        return row.historyState;
    case BackgroundKindRole:
        return LiveCommentPresentation::backgroundKind(row);
    case HoverKindRole:
        return LiveCommentPresentation::hoverKind(row);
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
        {BackgroundKindRole, "backgroundKind"},
        {HoverKindRole, "hoverKind"},
    };
}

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
    m_settledLimit = std::max(0, limit);
    const qsizetype before = m_rows.size();
    trim();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

void LiveCommentListModel::setTrimHeld(bool held)
{
    if (m_trimHeld == held)
        return;
    m_trimHeld = held;
    Q_EMIT trimHeldChanged();
    if (held)
        return;
    const qsizetype before = m_rows.size();
    trim();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

std::optional<LiveCommentRow> LiveCommentListModel::row(const QString &id) const
{
    const qsizetype position = positionOf(id);
    return position < 0 ? std::nullopt : std::optional<LiveCommentRow>(*m_rows.at(position));
}

qsizetype LiveCommentListModel::positionOfSequence(quint64 sequence) const
{
    const auto at = std::lower_bound(m_sequence.cbegin(), m_sequence.cend(), sequence);
    return at != m_sequence.cend() && *at == sequence ? at - m_sequence.cbegin() : -1;
}

qsizetype LiveCommentListModel::positionOf(const QString &id) const
{
    const auto found = m_sequenceOfId.constFind(id);
    return found == m_sequenceOfId.constEnd() ? -1 : positionOfSequence(found.value());
}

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
    m_sequenceOfId.remove(m_rows.at(position)->id);
    m_settled.erase(sequence);
    delete m_rows.at(position);
    m_rows.erase(m_rows.begin() + position);
    m_sequence.erase(m_sequence.begin() + position);
}

void LiveCommentListModel::setRow(qsizetype position, const LiveCommentRow &row)
{
    const quint64 sequence = m_sequence.at(position);
    if (row.isSettled())
        m_settled.insert(sequence);
    else
        m_settled.erase(sequence);
    *m_rows.at(position) = row;
}

void LiveCommentListModel::append(const LiveCommentRow &row)
{
    if (update(row))
        return;
    const int position = int(m_rows.size());
    beginInsertRows({}, position, position);
    insertRow(row);
    endInsertRows();
    trim();
    Q_EMIT countChanged();
}

bool LiveCommentListModel::update(const LiveCommentRow &row)
{
    const qsizetype position = positionOf(row.id);
    if (position < 0)
        return false;
    if (*m_rows.at(position) == row)
        return true;
    setRow(position, row);
    const QModelIndex changed = index(int(position));
    Q_EMIT dataChanged(changed, changed);
    const qsizetype before = m_rows.size();
    trim();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    return true;
}

bool LiveCommentListModel::setHistoryState(const QString &id, const QString &state)
{
    const qsizetype position = positionOf(id);
    if (position < 0)
        return false;
    LiveCommentRow row = *m_rows.at(position);
    row.historyState = state;
    return update(row);
}

void LiveCommentListModel::refreshHistoryStates(const std::function<QString(const QString &commentId)> &stateOf)
{
    // The history state plays no part in whether a row is settled, so nothing is trimmed here.
    for (qsizetype position = 0; position < m_rows.size(); ++position) {
        LiveCommentRow &row = *m_rows[position];
        QString state = stateOf(row.id);
        if (state == row.historyState)
            continue;
        row.historyState = std::move(state);
        const QModelIndex changed = index(int(position));
        Q_EMIT dataChanged(changed, changed);
    }
}

void LiveCommentListModel::reset(const QList<LiveCommentRow> &rows)
{
    beginResetModel();
    qDeleteAll(m_rows);
    m_rows.clear();
    m_sequence.clear();
    m_sequenceOfId.clear();
    m_settled.clear();
    for (const LiveCommentRow &row : rows) {
        const qsizetype existing = positionOf(row.id);
        if (existing >= 0)
            setRow(existing, row);
        else
            insertRow(row);
    }
    while (m_settled.size() > size_t(m_settledLimit))
        removeAt(positionOfSequence(*m_settled.begin()));
    endResetModel();
    ++m_generation;
    Q_EMIT generationChanged();
    Q_EMIT countChanged();
}

bool LiveCommentListModel::isOddRow(const QString &commentId, int) const
{
    const auto found = m_sequenceOfId.constFind(commentId);
    return found != m_sequenceOfId.constEnd() && found.value() % 2 == 1;
}

void LiveCommentListModel::trim()
{
    // The oldest settled comments go first, wherever they sit among the rows still open.
    const size_t limit = size_t(m_settledLimit) + (m_trimHeld ? size_t(heldAllowance) : 0);
    while (m_settled.size() > limit) {
        const int position = int(positionOfSequence(*m_settled.begin()));
        beginRemoveRows({}, position, position);
        removeAt(position);
        endRemoveRows();
    }
}
