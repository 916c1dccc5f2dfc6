#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AppState;
class OrderLabelEditorModel;

// Development builds open the order label editor (management mode) from the command line:
// "--order-label-editor". The template picker lives on the merchant order page, over the shop
// selected there. Production builds ignore the switch.
class OrderLabelDevelopmentHook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static const QString editorArgument;

    using QObject::QObject;
    ~OrderLabelDevelopmentHook() override;

    enum class Opening { none, editor };
    static Opening requested(const QStringList &arguments, bool production);

    // The signed-in shell came up: opens what the command line asked for, once per process.
    Q_INVOKABLE void shellShown(AppState *state);
    // Opens (or brings back) the editor's window for the signed-in account; development builds.
    Q_INVOKABLE void openEditor(AppState *state);

private:
    std::unique_ptr<OrderLabelEditorModel> m_model;
    QPointer<QObject> m_window;
    QString m_user;
    bool m_opened = false;
};
