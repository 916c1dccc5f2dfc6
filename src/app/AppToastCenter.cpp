#include "AppToastCenter.h"

#include "core/FlexibleValues.h"

namespace {
constexpr int errorDurationMs = 3800;
constexpr int otherDurationMs = 2600;

// Texts the platform uses for a cancelled transfer; never worth a toast.
bool isTechnicalCancellationText(const QString &text)
{
    const QString lower = text.toLower();
    return lower == u"cancelled" || lower == u"canceled" || lower == u"operation canceled" ||
           lower == u"operation cancelled" || lower.contains(u"cancellationerror");
}
} // namespace

AppToastCenter &AppToastCenter::shared()
{
    static AppToastCenter *center = new AppToastCenter;
    return *center;
}

AppToastCenter::AppToastCenter()
{
    m_dismissal.setSingleShot(true);
    connect(&m_dismissal, &QTimer::timeout, this, &AppToastCenter::dismiss);
}

void AppToastCenter::show(const QString &text, AppToastKind kind)
{
    const QString trimmed = trimmedUnicode(text);
    if (trimmed.isEmpty() || isTechnicalCancellationText(trimmed))
        return;
    m_dismissal.stop();
    m_hasToast = true;
    m_text = trimmed;
    m_kind = kind;
    ++m_id;
    Q_EMIT toastChanged();
    m_dismissal.start(kind == AppToastKind::error ? errorDurationMs : otherDurationMs);
}

void AppToastCenter::dismiss()
{
    m_dismissal.stop();
    if (!m_hasToast)
        return;
    m_hasToast = false;
    Q_EMIT toastChanged();
}

QString AppToastCenter::kindName() const
{
    switch (m_kind) {
    case AppToastKind::success:
        return QStringLiteral("success");
    case AppToastKind::error:
        return QStringLiteral("error");
    case AppToastKind::info:
        break;
    }
    return QStringLiteral("info");
}
