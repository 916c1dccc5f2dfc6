// The scene graph's backend for a machine: software where the only OpenGL is a CPU rasterizer,
// Qt's own choice where a GPU answers or where the user chose a backend.

#include "app/GraphicsBackend.h"

#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_graphicsbackend {

using Choice = GraphicsBackend::Choice;

} // namespace tst_graphicsbackend
Q_DECLARE_METATYPE(GraphicsBackend::Choice)

namespace tst_graphicsbackend {

namespace {
// A machine with these variables and render node whose OpenGL answers `renderer`, noting in
// `asked` whether anything asked it.
GraphicsBackend::Machine machineWith(const QStringList &environment, bool renderNode, const QString &renderer,
                                     bool *asked)
{
    GraphicsBackend::Machine machine;
    for (const QString &pair : environment)
        machine.environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    machine.hasRenderNode = renderNode;
    machine.openGLRenderer = [renderer, asked] {
        *asked = true;
        return renderer;
    };
    return machine;
}
} // namespace

class GraphicsBackendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("asksRenderer");
        QTest::newRow("no render node") << QStringList{} << false << u"AMD Radeon"_qs << Choice::software << false;
        QTest::newRow("llvmpipe") << QStringList{} << true << u"llvmpipe (LLVM 15.0.6, 256 bits)"_qs
                                  << Choice::software << true;
        QTest::newRow("softpipe") << QStringList{} << true << u"softpipe"_qs << Choice::software << true;
        QTest::newRow("old swrast") << QStringList{} << true << u"Mesa DRI Intel swrast"_qs << Choice::software
                                    << true;
        QTest::newRow("gpu") << QStringList{} << true << u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"_qs
                             << Choice::platformDefault << true;
        // A driver that cannot answer is trusted: a GPU machine must not lose its GPU on a hiccup.
        QTest::newRow("no answer") << QStringList{} << true << QString() << Choice::platformDefault << true;
        QTest::newRow("software forced") << QStringList{u"LIBGL_ALWAYS_SOFTWARE=1"_qs} << true << u"AMD"_qs
                                         << Choice::software << false;
        QTest::newRow("software switched off") << QStringList{u"LIBGL_ALWAYS_SOFTWARE=0"_qs} << true << u"AMD"_qs
                                               << Choice::platformDefault << true;
        // What the user set wins, even on a machine without a GPU.
        QTest::newRow("user backend") << QStringList{u"QT_QUICK_BACKEND=rhi"_qs} << false << QString()
                                      << Choice::platformDefault << false;
        QTest::newRow("user rhi") << QStringList{u"QSG_RHI_BACKEND=opengl"_qs} << true << u"llvmpipe"_qs
                                  << Choice::platformDefault << false;
    }
    void choice()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, renderNode);
        QFETCH(QString, renderer);
        QFETCH(Choice, choice);
        QFETCH(bool, asksRenderer);
        bool asked = false;
        const GraphicsBackend::Machine machine = machineWith(environment, renderNode, renderer, &asked);
        QCOMPARE(GraphicsBackend::choose(machine), choice);
        // The OpenGL question costs a driver load: it is asked only when nothing else decides.
        QCOMPARE(asked, asksRenderer);
    }

    // Before the application object nothing can ask OpenGL: software only where it is certain,
    // since what needs OpenGL set up first (the web engine's shared context) is skipped for it.
    void beforeApplication_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<Choice>("choice");
        QTest::newRow("no render node") << QStringList{} << false << Choice::software;
        QTest::newRow("x11") << QStringList{u"QT_QPA_PLATFORM=xcb"_qs} << false << Choice::software;
        QTest::newRow("wayland then x11") << QStringList{u"QT_QPA_PLATFORM=wayland-egl;xcb"_qs} << false
                                          << Choice::software;
        QTest::newRow("render node, renderer unknown") << QStringList{} << true << Choice::platformDefault;
        QTest::newRow("software forced") << QStringList{u"LIBGL_ALWAYS_SOFTWARE=true"_qs} << true << Choice::software;
        QTest::newRow("offscreen") << QStringList{u"QT_QPA_PLATFORM=offscreen"_qs} << false << Choice::platformDefault;
        QTest::newRow("options after the name") << QStringList{u"QT_QPA_PLATFORM=offscreen:size=10x10"_qs} << false
                                                << Choice::platformDefault;
        QTest::newRow("user backend") << QStringList{u"QSG_RHI_BACKEND=opengl"_qs} << false << Choice::platformDefault;
    }
    void beforeApplication()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, renderNode);
        QFETCH(Choice, choice);
        bool asked = false;
        const GraphicsBackend::Machine machine = machineWith(environment, renderNode, u"llvmpipe"_qs, &asked);
        QCOMPARE(GraphicsBackend::chooseBeforeApplication(machine), choice);
        QVERIFY(!asked);
        // Whatever is certain before agrees with the full choice.
        if (choice == Choice::software)
            QCOMPARE(GraphicsBackend::choose(machine), Choice::software);
    }
};

NIMBREL_TEST_GUILESS_MAIN(GraphicsBackendTest)

} // namespace tst_graphicsbackend

#include "tst_graphicsbackend.moc"
