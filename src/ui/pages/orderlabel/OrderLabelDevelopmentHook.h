#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AppState;
class OrderLabelEditorModel;
class OrderLabelTemplatePickerModel;

// Development builds open the order label editor (management mode) or the template picker of the
// selected TikTok shop session from the command line, until the settings screen and the merchant
// order page host them: "--order-label-editor" and "--order-label-picker". Production builds
// ignore both.
class OrderLabelDevelopmentHook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static const QString editorArgument;
    static const QString pickerArgument;

    using QObject::QObject;
    ~OrderLabelDevelopmentHook() override;

    enum class Opening { none, editor, picker };
    static Opening requested(const QStringList &arguments, bool production);

    // The signed-in shell came up: opens what the command line asked for, once per process.
    Q_INVOKABLE void shellShown(AppState *state);

private:
    std::unique_ptr<OrderLabelEditorModel> m_model;
    std::unique_ptr<OrderLabelTemplatePickerModel> m_picker;
    QPointer<QObject> m_window;
    bool m_opened = false;
};
