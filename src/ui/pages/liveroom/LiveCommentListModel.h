#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <functional>
#include <optional>
#include <set>

// One comment as the list shows it. The live session maps its comments onto this record; the
// names follow the engine's comment fields.
struct LiveCommentRow {
    QString id;
    QString user;
    QString content;
    QString orderNumber;
    QString fansStatus = QStringLiteral("0");
    qint64 blackLevel = 0;
    bool isMyBlack = false;
    bool checked = false;
    bool isWaiting = false;
    bool printed = false;
    bool printFailed = false;
    bool printUnknown = false;
    std::optional<QString> blockedKeyword;
    // Automatic printing passed the comment by because the room has no comment format: only plain
    // numbers are orders then, and the merchant must see why the rest printed nothing.
    bool passedWithoutFormat = false;
    bool blackBgShow = false;
    // The state of the comment's latest print history event: "sent", "skipped", "waiting",
    // "failed", "unknown", or "cancelled" for an order called off before printing; empty when the
    // history holds none. Its message is the mark's tooltip.
    QString historyState;
    QString historyMessage;

    // Waiting, failed and unknown comments are never trimmed away: the merchant must see them.
    bool isSettled() const { return !isWaiting && !printFailed && !printUnknown; }
    bool operator==(const LiveCommentRow &) const = default;
};
Q_DECLARE_METATYPE(LiveCommentRow)

// The status a row shows when its history holds no entry; the row's view compares these.
namespace LiveCommentStatus {
Q_NAMESPACE
QML_ELEMENT
enum Kind { None, Waiting, Unknown, Printed, Failed, Checked };
Q_ENUM_NS(Kind)
} // namespace LiveCommentStatus

// What a row shows, decided from the record alone.
struct LiveCommentPresentation {
    // The nickname trimmed; "用户" in the merchant's language when nothing is left.
    static QString displayUserName(const QString &user);
    // The comment as the row draws it: a keycap as its digit, the number the live reads from it
    // (the row's face has no keycap and draws the digit beside an empty box).
    static QString shownContent(const QString &content);
    // "sent", "black", "failed", "unknown", "printed", "selected", or "plain" (striped by position).
    static QString backgroundKind(const LiveCommentRow &row);
    // "sent", "danger", "unknown", "printed", "selected", or "plain".
    static QString hoverKind(const LiveCommentRow &row);
    // The status shown without a history entry.
    static LiveCommentStatus::Kind statusKind(const LiveCommentRow &row);
    static QString statusText(LiveCommentStatus::Kind kind);
    // "黑" for the merchant's own blacklist, "LV<level>" for other merchants', else empty.
    static QString blacklistText(const LiveCommentRow &row);
    static QString blacklistToolTip(const LiveCommentRow &row);
    // The row's note: the blocked keyword, or why automatic printing passed the comment by.
    static QString blockedNote(const LiveCommentRow &row);
};

// The comments of the live, newest at the end. The list keeps the newest `settledLimit` settled
// comments plus every one that is still waiting, failed or of unknown outcome.
// What the list holds (`rows()`, `row()`, `count()`) follows every call at once; what a view sees
// (`rowCount()`, `data()` and the model's signals) follows at most once per `publishInterval`
// (`busyPublishInterval` while a busy live brings many rows an update, `screenfulPublishInterval`
// while each update brings as many rows as the view shows):
// a busy live's comments of one interval are one row insert, its trimmed rows one removal per
// run of neighbours, its changes one row change each, so that a view lays out and draws once for
// them all. With no interval (the default) a view sees every change as it is made.
class LiveCommentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the page's view model owns the comment list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // While the merchant points at or presses the list, settled rows are not trimmed away (up to
    // `heldAllowance` more), so no row moves or vanishes under the pointer. A view is shown what
    // is pending when the hold begins and ends.
    Q_PROPERTY(bool trimHeld READ trimHeld WRITE setTrimHeld NOTIFY trimHeldChanged)
    // Counts the list's resets, after which every row's stripe is decided again.
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    // How many rows the view shows at once (0: not known). An update that brought that many new
    // rows replaced every row in view, and the next one waits `screenfulPublishInterval`.
    Q_PROPERTY(int rowsInView READ rowsInView WRITE setRowsInView NOTIFY rowsInViewChanged)
public:
    static constexpr int defaultSettledLimit = 80;
    // The page's interval: a few list updates a second follow a busy live closely enough for the
    // eye, and each costs a software-drawn frame of the whole list (see bench_liveroom).
    static constexpr int pagePublishInterval = 100;
    // A busy live's: an update that brought more than `busyRows` new rows is followed by the next
    // only after this long. Its comments pass faster than they can be read, and each update binds
    // and draws a screenful of rows, so four a second keep the page's cost per comment low.
    static constexpr int busyPublishInterval = 250;
    static constexpr int busyRows = 5;
    // A live whose every update replaces the whole screenful of rows: none of them could be read
    // before the next replaced it, and each such update rebinds and draws every row in view, so
    // two a second cost half as much as four and show the merchant the same.
    static constexpr int screenfulPublishInterval = 500;
    static constexpr int heldAllowance = 2000;
    static const QString blockedPrefix;
    static const QString noFormatNote;

    enum Role {
        CommentIdRole = Qt::UserRole + 1,
        UserNameRole,
        ContentRole,
        ToolTipRole,
        OrderNumberRole,
        BlacklistTextRole,
        BlacklistToolTipRole,
        IsMyBlackRole,
        IsFanRole,
        BlockedNoteRole,
        StatusKindRole,
        StatusTextRole,
        HistoryStateRole,
        HistoryMessageRole,
        BackgroundKindRole,
        HoverKindRole,
        ArrivedOddRole,
    };

    explicit LiveCommentListModel(QObject *parent = nullptr);
    ~LiveCommentListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The listed comments, including those a view has not been shown yet.
    int count() const { return int(m_rows.size()); }
    // Milliseconds between the updates a view sees; 0 shows every change at once.
    int publishInterval() const { return m_publishInterval; }
    void setPublishInterval(int milliseconds);
    // How long the next change waits before a view sees it: the interval, the busy one after an
    // update of many new rows, or the screenful one after an update that replaced every row in view.
    int nextPublishDelay() const;
    // Shows a view what changed since its last update, now.
    void publish();
    bool hasUnpublishedChanges() const { return m_unpublished; }
    int settledLimit() const { return m_settledLimit; }
    void setSettledLimit(int limit);
    bool trimHeld() const { return m_trimHeld; }
    void setTrimHeld(bool held);
    // The settled rows kept past the limit while trimming is held.
    int heldBack() const { return int(std::max<qsizetype>(0, qsizetype(m_settled.size()) - m_settledLimit)); }
    // A copy of the listed comments, oldest first.
    QList<LiveCommentRow> rows() const;
    std::optional<LiveCommentRow> row(const QString &id) const;

    // Appends a comment, or updates it when its id is already listed; then trims.
    void append(const LiveCommentRow &row);
    // Changes a listed comment in place; false when it is not listed.
    bool update(const LiveCommentRow &row);
    bool setHistoryState(const QString &id, const QString &state, const QString &message = QString());
    // A comment's history mark: its state and message.
    struct HistoryMark {
        QString state;
        QString message;
        HistoryMark(QString state = QString(), QString message = QString())
            : state(std::move(state)), message(std::move(message))
        {
        }
    };
    // Gives every row the history mark `markOf` names for its comment: one row change for each
    // row whose mark differs, none for the others.
    void refreshHistoryStates(const std::function<HistoryMark(const QString &commentId)> &markOf);
    // Replaces the whole list (a room switch, the held-back comments of a hidden page).
    void reset(const QList<LiveCommentRow> &rows);
    // Lets go of the rows whose comment is not among `ids`, in place: the rows kept do not move
    // and a view sees removals, not a reset. While trimming is held settled rows stay.
    void keepOnly(const QSet<QString> &ids);
    void clear() { reset({}); }
    // The listed comments' ids, oldest first.
    QStringList ids() const;
    // Whether the comment takes the darker stripe: alternate by arrival, so trimming the oldest
    // row never repaints the others (striping by position changed every row's colour at each new
    // comment of a full list). `generation` only ties a binding to the list's resets.
    Q_INVOKABLE bool isOddRow(const QString &commentId, int generation = 0) const;
    int generation() const { return m_generation; }
    int rowsInView() const { return m_rowsInView; }
    void setRowsInView(int rows);

Q_SIGNALS:
    void countChanged();
    void trimHeldChanged();
    void generationChanged();
    void rowsInViewChanged();
    // A view was just shown an update (after its last row signal): it can follow the newest row
    // within the same frame as the rows themselves.
    void published();

private:
    qsizetype positionOf(const QString &id) const;
    void trim();
    void changed();

    qsizetype positionOfSequence(quint64 sequence) const;
    void insertRow(const LiveCommentRow &row);
    void removeAt(qsizetype position);
    void setRow(qsizetype position, const LiveCommentRow &row);

    // Rows by pointer (owned), so that removing one among thousands moves pointers only, and
    // removing the first moves nothing.
    QList<LiveCommentRow *> m_rows;
    // What a view was shown last: the rows as they were then, in the same order, with their places.
    QList<LiveCommentRow> m_shown;
    QList<quint64> m_shownSequence;
    // Since then: the shown places removed or changed; rows placed from `m_publishedUpTo` on are new.
    QList<quint64> m_removedShown;
    QSet<quint64> m_changedShown;
    quint64 m_publishedUpTo = 0;
    qsizetype m_lastPublishedRows = 0;
    bool m_unpublished = false;
    int m_publishInterval = 0;
    QTimer m_publishTimer;
    // Each row's place in arrival order; positions follow from it by binary search.
    QList<quint64> m_sequence;
    QHash<QString, quint64> m_sequenceOfId;
    // The settled rows' places, oldest first: the trim finds its row without scanning.
    std::set<quint64> m_settled;
    quint64 m_nextSequence = 0;
    int m_settledLimit = defaultSettledLimit;
    bool m_trimHeld = false;
    int m_generation = 0;
    int m_rowsInView = 0;
};
