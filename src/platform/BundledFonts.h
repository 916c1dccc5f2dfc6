#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The application's CJK fonts (Noto Sans CJK, Regular and Bold), registered once per process
// for the screen and for the label rasterizer.
class BundledFonts {
public:
    // Makes the two font collections available on first call (added to the application's fonts
    // unless the system already has them); later calls do nothing. Needs a QGuiApplication.
    static void ensureRegistered();
    // The screen's font: the same CJK faces as the labels first, other scripts from the system's
    // fonts. The application sets it before its first window; page tests draw with it too.
    static void useOnScreen();
    // The collection files found, Regular first; missing files are skipped.
    static QStringList fontFiles();
    // A font file shipped beside the executable, else where its package installed it in
    // `systemFolder`; empty when it is in neither.
    static QString locate(const QString &fileName, const QString &systemFolder);
    // Whether `file` is the copy in `systemFolder` and the system's font database already offers
    // its face (the label family in its weight), so that adding it again would only cost time.
    static bool servedBySystem(const QString &file, const QString &systemFolder);
    // The Japanese face family used for labels ("NotoSansCJKjp-Regular" / "-Bold").
    static QString labelFamily();
    // A font of the label face at a pixel size (one point = one dot), unhinted so sizes scale linearly.
    static QFont labelFont(int pixelSize, bool bold);
};
