#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <functional>

// Which scene graph draws the windows. Where the only OpenGL is a software rasterizer (no GPU:
// Mesa's llvmpipe), OpenGL redraws the whole window every frame on the CPU; Qt Quick's software
// renderer repaints only what changed, which costs a fraction of that and half the memory.
namespace GraphicsBackend {
enum class Choice {
    platformDefault, // Qt's own choice (OpenGL, or what the user asked for)
    software,        // Qt Quick's software renderer
};

struct Machine {
    QProcessEnvironment environment;
    // Whether the system offers a GPU render node (Linux: /dev/dri/renderD*).
    bool hasRenderNode = false;
    // The OpenGL renderer's name, asked only when a render node exists; empty when none answers.
    std::function<QString()> openGLRenderer;
};

// The choice for a machine: a backend the user set (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is kept;
// LIBGL_ALWAYS_SOFTWARE, no render node, or a software renderer's name means software.
Choice choose(const Machine &machine);
// Whether an OpenGL renderer name is one of Mesa's CPU rasterizers.
bool isSoftwareRenderer(const QString &renderer);
// This process's machine (needs a QGuiApplication for the OpenGL question) and its choice.
Choice chooseForThisMachine();
// The choice as far as it is known before the application object, without the OpenGL question:
// software only where choose() is sure to pick it for the window system the process will use
// (QT_QPA_PLATFORM unset, xcb or wayland). What needs OpenGL set up before the first window asks this.
Choice chooseBeforeApplication(const Machine &machine);
Choice chooseBeforeApplicationForThisMachine();
} // namespace GraphicsBackend
