/*
 * Keeps one notice for the whole process, held by the page that last published a text, and signals
 * when its content changes.
 */
#include "LivePrintNotice.h"

LivePrintNotice &LivePrintNotice::shared()
{
    static LivePrintNotice notice;
    return notice;
}

void LivePrintNotice::publish(const QObject *page, const QString &text, const QString &time)
{
    if (text.isEmpty() && m_page && m_page != page)
        return;
    m_page = text.isEmpty() ? nullptr : page;
    if (m_text == text && m_time == time)
        return;
    m_text = text;
    m_time = text.isEmpty() ? QString() : time;
    Q_EMIT changed();
}

void LivePrintNotice::withdraw(const QObject *page)
{
    // A destroyed page leaves m_page null, so any page may then clear its text.
    if (m_page == page || !m_page)
        publish(page, {}, {});
}
