/*
 * Chooses between Qt's default scene graph and its software renderer. The decision itself is a
 * plain function of a machine description, and thin wrappers fill that description from this
 * process's environment, its render nodes and, on request, a throwaway OpenGL context. Cheap
 * checks come first, so the OpenGL question is put only when they leave the matter open. One entry
 * point works before the application object exists and skips that question; on systems other than
 * Linux the wrappers return the default.
 */
#include "GraphicsBackend.h"

#include <QDir>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {
const QString kDriFolder = QStringLiteral("/dev/dri");
const QStringList kUserSwitches = {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QSG_RHI_BACKEND")};
const QString kSoftwareGL = QStringLiteral("LIBGL_ALWAYS_SOFTWARE");
const QString kPlatformSwitch = QStringLiteral("QT_QPA_PLATFORM");
const QStringList kSoftwareRenderers = {QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                        QStringLiteral("swrast"), QStringLiteral("software rasterizer")};

bool hasRenderNode()
{
    // Device nodes are neither plain files nor folders, so QDir lists them only with the System
    // filter.
    return !QDir(kDriFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

QString askOpenGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = context.functions()->glGetString(GL_RENDERER);
    // The text belongs to the OpenGL context, so it is copied before the context is released.
    const QString renderer = name ? QString::fromLatin1(reinterpret_cast<const char *>(name)) : QString();
    context.doneCurrent();
    return renderer;
}

bool isWindowSystemPlatform(const QString &platform)
{
    return platform == u"xcb" || platform.startsWith(u"wayland");
}
} // namespace

bool GraphicsBackend::isSoftwareRenderer(const QString &renderer)
{
    // Real names carry more text, so a part is enough: "llvmpipe (256 bits)" matches, while an
    // empty name matches nothing.
    for (const QString &known : kSoftwareRenderers) {
        if (renderer.contains(known, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

GraphicsBackend::Choice GraphicsBackend::choose(const Machine &machine)
{
    for (const QString &name : kUserSwitches) {
        if (!machine.environment.value(name).isEmpty())
            return Choice::platformDefault;
    }
    const QString softwareGL = machine.environment.value(kSoftwareGL);
    // "0" and "false" in any letter case count as off; "1", or any other text, selects software.
    if (!softwareGL.isEmpty() && softwareGL != u"0" && softwareGL.compare(u"false", Qt::CaseInsensitive) != 0)
        return Choice::software;
    if (!machine.hasRenderNode)
        return Choice::software;
    const QString renderer = machine.openGLRenderer ? machine.openGLRenderer() : QString();
    return isSoftwareRenderer(renderer) ? Choice::software : Choice::platformDefault;
}

GraphicsBackend::Choice GraphicsBackend::chooseBeforeApplication(const Machine &machine)
{
    // The first platform asked for, without its options ("xcb:option=1;wayland").
    const QString requested = machine.environment.value(kPlatformSwitch).section(u';', 0, 0).section(u':', 0, 0);
    // "offscreen" stops here, while "wayland-egl;xcb" is cut to "wayland-egl" and goes on.
    if (!requested.isEmpty() && !isWindowSystemPlatform(requested))
        return Choice::platformDefault;
    Machine known = machine;
    known.openGLRenderer = nullptr; // not askable yet: an unknown renderer keeps Qt's choice
    return choose(known);
}

GraphicsBackend::Choice GraphicsBackend::chooseBeforeApplicationForThisMachine()
{
#if defined(Q_OS_LINUX)
    return chooseBeforeApplication({QProcessEnvironment::systemEnvironment(), hasRenderNode(), nullptr});
#else
    return Choice::platformDefault;
#endif
}

GraphicsBackend::Choice GraphicsBackend::chooseForThisMachine()
{
#if defined(Q_OS_LINUX)
    // Headless and test platforms keep Qt's own choice.
    const QString platform = QGuiApplication::platformName();
    if (!isWindowSystemPlatform(platform))
        return Choice::platformDefault;
    return choose({QProcessEnvironment::systemEnvironment(), hasRenderNode(), askOpenGLRenderer});
#else
    return Choice::platformDefault;
#endif
}
