#include "sellercenter/SellerCenterWebEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <dlfcn.h>

namespace {
using EngineEntry = SellerCenterWebEngine *(*)();
using InitializeEntry = void (*)();

const char kChromiumFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
void *moduleHandle = nullptr;
SellerCenterWebEngine *loadedEngine = nullptr;
QtMessageHandler handlerBeforeLoad = nullptr;
QLoggingCategory::CategoryFilter filterBeforeLoad = nullptr;

// Loaded after the application object (the software scene graph, which shares no OpenGL context
// with the engine: it composites in software), the engine says it expected a shared context. That
// one note is not passed on; every other message is.
void dropLateLoadNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(u"Qt WebEngine seems to be initialized from a plugin"))
        return;
    handlerBeforeLoad(type, context, message);
}

// The engine's context report describes the shared OpenGL context without checking that there is
// one, and crashes without it: the report stays off when the engine was loaded late.
void withoutContextReport(QLoggingCategory *category)
{
    if (filterBeforeLoad)
        filterBeforeLoad(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    }
}

QStringList moduleFolders()
{
    // Beside the executable (the installed layout and the application in the build folder); a
    // development build also finds it where the build put it, for the tests and benchmarks.
    QStringList folders{QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()};
#ifdef NIMBREL_SELLERCENTER_WEB_BUILD_DIR
    folders << QString::fromUtf8(NIMBREL_SELLERCENTER_WEB_BUILD_DIR);
#endif
    return folders;
}

void *openModule(QString *error)
{
    if (moduleHandle)
        return moduleHandle;
    const bool late = QCoreApplication::instance() != nullptr;
    if (late) {
        filterBeforeLoad = QLoggingCategory::installFilter(withoutContextReport);
        handlerBeforeLoad = qInstallMessageHandler(dropLateLoadNote);
    }
    QStringList failures;
    for (const QString &folder : moduleFolders()) {
        const QString path = folder + u'/' + QString::fromLatin1(SellerCenterWebEngine::moduleFileName);
        if (folder.isEmpty() || !QFileInfo(path).isFile())
            continue;
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failures << QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (dlsym(handle, SellerCenterWebEngine::engineSymbol)) {
            moduleHandle = handle;
            break;
        }
        failures << path + QStringLiteral(": no entry point");
        dlclose(handle);
    }
    if (late)
        qInstallMessageHandler(handlerBeforeLoad);
    if (!moduleHandle && error)
        *error = failures.isEmpty() ? QStringLiteral("%1 not found").arg(QString::fromLatin1(SellerCenterWebEngine::moduleFileName))
                                    : failures.join(u"; ");
    return moduleHandle;
}
} // namespace

SellerCenterWebEngine *SellerCenterWebEngine::load(QString *error)
{
    if (!loadedEngine) {
        if (void *handle = openModule(error))
            loadedEngine = reinterpret_cast<EngineEntry>(dlsym(handle, engineSymbol))();
    }
    return loadedEngine;
}

bool SellerCenterWebEngine::isLoaded()
{
    void *core = dlopen("libQt6WebEngineCore.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (core)
        dlclose(core);
    return core != nullptr;
}

namespace SellerCenterEngine {
void prepare()
{
    // Pages whose windows are hidden keep working at full speed: the monitor and the remark run
    // talk to them with the window closed.
    QByteArray flags = qgetenv(kChromiumFlagsVariable);
    for (const char *flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                             "--disable-backgrounding-occluded-windows"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv(kChromiumFlagsVariable, flags);
}

void initialize()
{
    prepare();
    QString error;
    void *handle = openModule(&error);
    if (!handle) {
        qWarning("seller-centre engine: %s", qPrintable(error));
        return;
    }
    if (const auto entry = reinterpret_cast<InitializeEntry>(dlsym(handle, SellerCenterWebEngine::initializeSymbol)))
        entry();
}
} // namespace SellerCenterEngine
