#pragma once

#include <QObject>

// Releases a waiting answer when the test says so: a double awaits `opened`, the test calls open().
class Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};
