#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The rules of the live room page's small controls and views, kept out of the views so they
// can be tested: the stepper's value text, the live badge's bars, the avatar's spoken label,
// the comments header's choice of layout, the fan badge's picture and the reduced motion.
class LivePageControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Read once for the process: moving views stand still when it is set.
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    // The fan badge's picture; empty when none can be loaded (the views then draw a heart).
    Q_PROPERTY(QUrl fansBadgeSource READ fansBadgeSource CONSTANT)
public:
    using QObject::QObject;

    static const QString liveTemplate;      // the name and "，正在直播"
    static const QString fansLogoName;      // "fans-logo"
    static const QString fansLogoExtension; // "png"
    static const QString platformLogoFolder; // "PlatformLogos"

    static bool reduceMotion();
    static QUrl fansBadgeSource();
    // The fan logo of a resource bundle: in its platform-logo folder, else at its top; only a
    // file that loads as a picture counts.
    static QUrl fansBadgeSource(const std::optional<QString> &bundlePath);

    // The number, a blank and the suffix as given: the suffix is the caller's own text and is
    // not looked up.
    Q_INVOKABLE static QString stepperValueText(qint64 value, const QString &suffix);
    // The vertical scale of bar `index` (0 to 3) of the live badge at a moment given in
    // milliseconds since 1970; the bars move one cycle every 0.9 s in step on every badge, and
    // stand at their resting heights while motion is reduced.
    Q_INVOKABLE static double equalizerBarScale(int index, double unixMilliseconds, bool reduceMotion);
    // The avatar's one spoken label, before the catalog look-up.
    Q_INVOKABLE static QString avatarAccessibleName(const QString &displayName, bool isLive);
    // Whether the history button, the 12-point gaps and the switches fit side by side in the
    // header's inner width; otherwise the switches scroll.
    Q_INVOKABLE static bool commentsHeaderFitsOneRow(double innerWidth, double historyButtonWidth,
                                                      double switchesWidth);
};
