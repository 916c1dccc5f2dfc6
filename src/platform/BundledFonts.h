#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The application's CJK fonts (Noto Sans CJK, Regular and Bold), registered once per process
// for the screen and for the label rasterizer.
class BundledFonts {
public:
    // Registers the two font collections on first call; later calls do nothing. Needs a QGuiApplication.
    static void ensureRegistered();
    // The collection files found, Regular first; missing files are skipped.
    static QStringList fontFiles();
    // A font file shipped beside the executable, else where its package installed it in
    // `systemFolder`; empty when it is in neither.
    static QString locate(const QString &fileName, const QString &systemFolder);
    // The Japanese face family used for labels ("NotoSansCJKjp-Regular" / "-Bold").
    static QString labelFamily();
    // A font of the label face at a pixel size (one point = one dot), unhinted so sizes scale linearly.
    static QFont labelFont(int pixelSize, bool bold);
};
