#pragma once

// Marks a started task that nobody waits for: a QCoro task runs from its call, and dropping its
// handle lets it run to its end on its own.
template <typename Task>
void detach(Task task)
{
    static_cast<void>(task);
}
