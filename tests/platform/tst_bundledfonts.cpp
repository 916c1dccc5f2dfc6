// The application's CJK faces: the package's copy already in the system's font database is used
// as it is (reading the collections again costs a noticeable part of the start), a copy shipped
// elsewhere is added, and the screen and the labels get the face in both weights either way.

#include "platform/BundledFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_bundledfonts {

namespace {
const QString kSystemFolder = QStringLiteral("/usr/share/fonts/opentype/noto");
}

class BundledFontsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servedBySystem_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("systemFolder");
        QTest::addColumn<bool>("served");
        QTest::newRow("package regular") << kSystemFolder << u"NotoSansCJK-Regular.ttc"_qs << kSystemFolder << true;
        QTest::newRow("package bold") << kSystemFolder << u"NotoSansCJK-Bold.ttc"_qs << kSystemFolder << true;
        QTest::newRow("folder written with a trailing slash")
            << kSystemFolder << u"NotoSansCJK-Bold.ttc"_qs << kSystemFolder + u'/' << true;
        // A copy beside the application is read: the system may not have the face at all.
        QTest::newRow("shipped copy") << u"copy"_qs << u"NotoSansCJK-Regular.ttc"_qs << kSystemFolder << false;
        QTest::newRow("other system folder")
            << kSystemFolder << u"NotoSansCJK-Regular.ttc"_qs << u"/usr/share/fonts/truetype"_qs << false;
    }
    void servedBySystem()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, systemFolder);
        QFETCH(bool, served);
        QTemporaryDir copy;
        const QString path = (folder == u"copy" ? copy.path() : folder) + u'/' + file;
        if (folder == u"copy")
            QVERIFY(QFile::copy(kSystemFolder + u'/' + file, path));
        QVERIFY(QFile::exists(path));
        QCOMPARE(BundledFonts::servedBySystem(path, systemFolder), served);
    }

    // Whichever way the faces came, the label font is the Japanese face in each weight, and the
    // screen's family list finds the Simplified Chinese one.
    void facesAreThere_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::newRow("regular") << false;
        QTest::newRow("bold") << true;
    }
    void facesAreThere()
    {
        QFETCH(bool, bold);
        BundledFonts::ensureRegistered();
        const QFont font = BundledFonts::labelFont(40, bold);
        const QFontInfo info(font);
        QCOMPARE(info.family(), BundledFonts::labelFamily());
        QCOMPARE(info.bold(), bold);
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.supportsCharacter(QChar(0x7EB8))); // 纸
        QVERIFY(QFontDatabase::hasFamily(u"Noto Sans CJK SC"_qs));
    }
};

NIMBREL_TEST_MAIN(BundledFontsTest)

} // namespace tst_bundledfonts

#include "tst_bundledfonts.moc"
