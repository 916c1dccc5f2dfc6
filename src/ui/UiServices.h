#pragma once

#include "app/AppToastCenter.h"
#include "app/Localization.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What every view may read: the language, the toast centre, the brand.
class UiServices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AppLocalization *language READ language CONSTANT)
    Q_PROPERTY(AppToastCenter *toast READ toast CONSTANT)
    // [{code, name, fontFamily}]
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY languageLabelChanged)
    // The font family of the current language's own name; empty for the interface font.
    Q_PROPERTY(QString languageLabelFontFamily READ languageLabelFontFamily NOTIFY languageLabelChanged)
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)
    Q_PROPERTY(QUrl logoOnDarkUrl READ logoOnDarkUrl CONSTANT)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    // The application's update service, once the window has drawn its first frame (making it sets
    // up the TLS library, which the first sight of the window does not need); null before that
    // and wherever views are shown without the application.
    Q_PROPERTY(QObject *updateService READ updateService NOTIFY updateServiceChanged)
public:
    explicit UiServices(QObject *parent = nullptr);

    AppLocalization *language() const { return &AppLocalization::shared(); }
    AppToastCenter *toast() const { return &AppToastCenter::shared(); }
    QVariantList languageOptions() const;
    QString languageLabel() const;
    QString languageLabelFontFamily() const { return languageFontFamily(AppLocalization::shared().code()); }
    // The font a language's own name is drawn in; empty when the interface font serves.
    static QString languageFontFamily(const QString &code);
    QUrl logoUrl() const;
    QUrl logoOnDarkUrl() const;
    QString productName() const;
    QObject *updateService() const;
    // Hands the update service to every view; UI thread only.
    static void publishUpdateService(QObject *service);

    Q_INVOKABLE void chooseLanguage(const QString &code);
    // A tag layout's size as the tag editor shows it: the whole millimetres its labels print
    // with, or "尺寸无效：…" where save and test print refuse it.
    Q_INVOKABLE QString tagSizeText(const QVariant &layout) const;
    // A window closing before quitting was agreed asks the quit questions (orders still waiting)
    // instead, and the application quits once they agree.
    Q_INVOKABLE bool isQuitAgreed() const;
    Q_INVOKABLE void requestQuit();
    // The same, saying what asked: "menu" (the Quit command, Ctrl+Q), "closeKey" (Ctrl+W) or
    // "window" (the window's close button), for the client log's line about the quit.
    Q_INVOKABLE void requestQuitFrom(const QString &source);

Q_SIGNALS:
    void languageLabelChanged();
    void updateServiceChanged();
};
