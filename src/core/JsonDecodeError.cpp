/*
 * Builds the errors of strict JSON reading and turns them into text. An error starts without a
 * path; the readers it passes on its way up prepend their keys and indexes, and describe() then
 * joins path, kind and diagnostic.
 */
#include "JsonDecodeError.h"

JsonDecodeError::JsonDecodeError(Kind kind, QString subject, QString diagnostic)
    : m_kind(kind), m_subject(std::move(subject)), m_diagnostic(std::move(diagnostic))
{
}

JsonDecodeError JsonDecodeError::typeMismatch(const QString &expected)
{
    return JsonDecodeError(Kind::typeMismatch, expected,
                           QStringLiteral("Expected to decode %1 but found another value.").arg(expected));
}

QString JsonDecodeError::pathText() const
{
    if (m_path.isEmpty())
        return QStringLiteral("响应根节点");
    QString text;
    for (const PathKey &key : m_path) {
        // An index attaches directly to what precedes it, and a dot goes only between names, so a
        // path that starts with an index has no leading dot.
        if (key.index >= 0)
            text += u'[' + QString::number(key.index) + u']';
        else if (text.isEmpty())
            text += key.name;
        else
            text += u'.' + key.name;
    }
    return text;
}

QString JsonDecodeError::describe() const
{
    QString kindText;
    switch (m_kind) {
    case Kind::typeMismatch: kindText = QStringLiteral("类型不匹配，期望 ") + m_subject; break;
    case Kind::valueNotFound: kindText = QStringLiteral("缺少 ") + m_subject + QStringLiteral(" 值"); break;
    case Kind::keyNotFound: kindText = QStringLiteral("缺少字段 ") + m_subject; break;
    case Kind::dataCorrupted: kindText = QStringLiteral("数据格式无效"); break;
    }
    return pathText() + QStringLiteral("：") + kindText + QStringLiteral("（") + m_diagnostic + QStringLiteral("）");
}

const char *JsonDecodeError::what() const noexcept
{
    // The returned pointer needs bytes that live as long as the error, hence the member. The text
    // is built once, so call this when the path is complete: later prepends don't change it.
    if (m_what.isEmpty())
        m_what = describe().toUtf8();
    return m_what.constData();
}
