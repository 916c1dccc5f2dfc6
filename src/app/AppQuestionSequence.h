#pragma once

#include <QList>
#include <QUuid>
#include <functional>
#include <utility>

// Questions the pages ask before a step that ends their work (quitting, signing out), such as
// whether orders still waiting may go unprinted. Asked one after another in the order added; a
// question calls `proceed` when the step may go on (at once when it has nothing to ask), and a
// merchant who declines leaves it uncalled. UI thread only.
class AppQuestionSequence {
public:
    using Question = std::function<void(std::function<void()> proceed)>;

    // Adding again under the same id replaces the question in place.
    void add(const QUuid &id, Question question);
    void remove(const QUuid &id) { m_questions.removeIf([&id](const auto &entry) { return entry.first == id; }); }
    bool contains(const QUuid &id) const { return find(id) != nullptr; }

    // Asks every question; `agreed` runs once all have agreed. Each call asks afresh: an answer to
    // an earlier call's question (declined, replaced or left open) agrees to nothing.
    void ask(std::function<void()> agreed);
    // Answers to the questions asked so far agree to nothing any more.
    void forgetAnswers() { ++m_round; }

private:
    void askFrom(QList<QUuid> remaining, quint64 round, std::function<void()> agreed);
    const Question *find(const QUuid &id) const;

    QList<std::pair<QUuid, Question>> m_questions;
    quint64 m_round = 0;
};
