/*
 * Asks the stored questions as a chain of callbacks, each one's proceed starting the next. ask()
 * fixes the list of ids and opens a new round; a proceed from an older round does nothing.
 */
#include "AppQuestionSequence.h"

void AppQuestionSequence::add(const QUuid &id, Question question)
{
    for (auto &entry : m_questions) {
        if (entry.first == id) {
            entry.second = std::move(question);
            return;
        }
    }
    m_questions.append({id, std::move(question)});
}

// The pointer holds only until the list changes.
const AppQuestionSequence::Question *AppQuestionSequence::find(const QUuid &id) const
{
    for (const auto &entry : m_questions) {
        if (entry.first == id)
            return &entry.second;
    }
    return nullptr;
}

void AppQuestionSequence::ask(std::function<void()> agreed)
{
    QList<QUuid> ids;
    for (const auto &entry : m_questions)
        ids.append(entry.first);
    askFrom(std::move(ids), ++m_round, std::move(agreed));
}

void AppQuestionSequence::askFrom(QList<QUuid> remaining, quint64 round, std::function<void()> agreed)
{
    if (round != m_round)
        return;
    // A question removed while an earlier one was asked has nothing to say any more.
    while (!remaining.isEmpty() && !find(remaining.first()))
        remaining.removeFirst();
    // Reached at once when there are no questions. With A, B and C, and B removed while A is open,
    // C follows A and then agreed runs.
    if (remaining.isEmpty()) {
        agreed();
        return;
    }
    const QUuid id = remaining.takeFirst();
    // Copied: answering may remove or replace the question.
    const Question asking = *find(id);
    asking([this, remaining, round, agreed]() mutable { askFrom(std::move(remaining), round, std::move(agreed)); });
}
