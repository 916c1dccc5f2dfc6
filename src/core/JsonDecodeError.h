#pragma once

#include <QList>
#include <QString>
#include <exception>

// A strict JSON read that failed. Carries the key path and the kind of failure, never the value.
class JsonDecodeError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    struct PathKey {
        QString name;
        int index = -1; // >= 0 for an array element
    };

    // For keyNotFound, `subject` is the missing key; otherwise the expected type's name.
    JsonDecodeError(Kind kind, QString subject, QString diagnostic = {});
    // A value that is not of the `expected` type ("Array", "String"…), with the usual diagnostic.
    static JsonDecodeError typeMismatch(const QString &expected);

    Kind kind() const { return m_kind; }
    QString subject() const { return m_subject; }
    QString diagnostic() const { return m_diagnostic; }
    const QList<PathKey> &path() const { return m_path; }

    // Called while the error travels up through enclosing records.
    void prependKey(const QString &name) { m_path.prepend({name, -1}); }
    void prependIndex(int index) { m_path.prepend({{}, index}); }

    // data.list[0].name; "响应根节点" for the root.
    QString pathText() const;
    // path, "：", kind text, "（", diagnostic, "）"
    QString describe() const;

    const char *what() const noexcept override;

private:
    Kind m_kind;
    QString m_subject;
    QString m_diagnostic;
    QList<PathKey> m_path;
    mutable QByteArray m_what;
};
