#include "AppToastCenter.h"

#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"

#include <array>

const QString AppToastCenter::genericFailureText = QStringLiteral("操作未完成，请稍后重试");

AppToastCenter &AppToastCenter::shared()
{
    static AppToastCenter *center = new AppToastCenter;
    return *center;
}

AppToastCenter::AppToastCenter()
{
    m_dismissal.setSingleShot(true);
    connect(&m_dismissal, &QTimer::timeout, this, [this] { hideIfStill(m_dismissalFor); });
}

int AppToastCenter::displayMilliseconds(AppToastKind kind)
{
    return kind == AppToastKind::error ? errorDisplayMs : otherDisplayMs;
}

void AppToastCenter::show(const QString &text, AppToastKind kind)
{
    QString trimmed = trimmedUnicode(text);
    if (AppCancellation::isTechnicalMessage(trimmed))
        return;
    // A failure must never pass unseen for want of a message.
    if (trimmed.isEmpty() && kind == AppToastKind::error)
        trimmed = genericFailureText;
    if (trimmed.isEmpty())
        return;
    m_dismissal.stop();
    m_message = AppToastMessage{QUuid::createUuid(), trimmed, kind};
    ++m_shownCount;
    Q_EMIT toastChanged();
    m_dismissalFor = m_message->id;
    m_dismissal.start(displayMilliseconds(kind));
}

void AppToastCenter::show(const QString &text, const QString &kind)
{
    if (kind == u"success")
        show(text, AppToastKind::success);
    else if (kind == u"error")
        show(text, AppToastKind::error);
    else
        show(text, AppToastKind::info);
}

void AppToastCenter::showAutomatic(const QString &text)
{
    if (const auto kind = AppToastPolicy::automaticKind(text))
        show(text, *kind);
}

void AppToastCenter::showFailure(const std::exception_ptr &failure)
{
    if (AppCancellation::isCancellation(failure))
        return;
    show(UserFacingErrorMapper::message(failure, genericFailureText), AppToastKind::error);
}

void AppToastCenter::hideIfStill(const QUuid &id)
{
    // Only the toast this hide was started for; a newer one keeps its own time.
    if (!m_message || m_message->id != id)
        return;
    m_message.reset();
    Q_EMIT toastChanged();
}

void AppToastCenter::dismiss()
{
    m_dismissal.stop();
    if (!m_message)
        return;
    m_message.reset();
    Q_EMIT toastChanged();
}
