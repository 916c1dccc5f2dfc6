#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// System symbol names drawn as glyphs of the Material Icons font (fonts-material-design-icons-iconfont).
class SystemSymbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl fontUrl READ fontUrl CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    using QObject::QObject;

    // The icon font file; empty when it is not installed.
    static QUrl fontUrl();
    // The icon font's family, registered with the application on first use (needs a
    // QGuiApplication); empty when the font is missing.
    static QString fontFamily();
    // The glyph of a symbol name; empty for a name without one.
    Q_INVOKABLE static QString glyph(const QString &name);
    // Every mapped name (tests check each glyph is in the font).
    static QStringList names();
};
