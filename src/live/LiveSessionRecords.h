#pragma once

// Small records of the live session kept in the live room's state: the set of message ids
// already taken in and the shared commenter-context lookup.

#include "models/LiveModels.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// Message ids already accepted, at most `capacity`; a full set forgets its oldest id first.
class LiveSeenMessageIds {
public:
    static constexpr qsizetype capacity = 500;
    // False when the id was already there.
    bool insert(const QString &id);
    bool contains(const QString &id) const { return m_ids.contains(id); }
    qsizetype size() const { return m_ids.size(); }
    void clear();

private:
    QSet<QString> m_ids;
    QList<QString> m_order; // arrival order; the front is the oldest
    qsizetype m_front = 0;
};

// One running commenter-context lookup, shared by every caller for the same comment.
class LiveCommentContextLookup : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<LiveCommentUserContextResponse> result;
    void finish(std::optional<LiveCommentUserContextResponse> answer);
Q_SIGNALS:
    void finished();
};
