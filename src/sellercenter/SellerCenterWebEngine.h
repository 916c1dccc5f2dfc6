#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

// The few things the seller-centre pages need from Qt WebEngine's C++ side. They live in a module
// of their own (nimbrel_sellercenter_web) that is loaded when the first page opens: linked into
// the application, the engine's 150 MB library is loaded and relocated at every start, and its
// start-up hook creates a shared OpenGL context before the first window, which on a machine
// without a GPU loads the whole software rasterizer. This header is all both sides share.
class SellerCenterWebEngine {
public:
    struct ProfileSettings {
        QString storageName;
        QString persistentStoragePath;
        QString cachePath;
        // Injected at document creation in every frame's main world.
        QString scriptName;
        QString scriptSource;
    };
    struct PageDecisions {
        // False: the navigation is rejected.
        std::function<bool(const QUrl &url)> allowsNavigation;
        // Asked only for an error that may be overridden; false rejects the certificate.
        std::function<bool(const QUrl &url, const QList<QSslCertificate> &chain)> trustsCertificate;
    };

    virtual ~SellerCenterWebEngine() = default;
    // A persistent profile (disk cache, cookies kept) with the page script; nullptr when the
    // script could not be added.
    virtual QObject *createProfile(const ProfileSettings &settings, QObject *parent) = 0;
    // Deletes the profile's cookies. There is no call that clears the HTTP cache: the engine's
    // cache clearing cannot be waited for, and a profile deleted while it runs has its finished
    // clearing read the profile's freed settings (heap corruption). A profile's cache folder is
    // removed with the profile instead.
    virtual void deleteCookies(QObject *profile) = 0;
    // Routes a WebEngineView's navigation and certificate questions to `decisions` for as long as
    // the view lives.
    virtual void watchPage(QObject *view, PageDecisions decisions) = 0;

    // The module's entry points, looked up by these names.
    static constexpr const char *engineSymbol = "nimbrel_seller_center_web_engine";
    static constexpr const char *initializeSymbol = "nimbrel_seller_center_web_initialize";
    static constexpr const char *moduleFileName = "libnimbrel_sellercenter_web.so";

    // The module, loaded on first call; nullptr when it cannot be loaded (`error` says why).
    // UI thread only.
    static SellerCenterWebEngine *load(QString *error = nullptr);
    // Whether the engine's libraries are in this process yet.
    static bool isLoaded();
};

namespace SellerCenterEngine {
// Before the application object, for a scene graph that draws with OpenGL: loads the engine now,
// so that its shared OpenGL context exists before the first window.
void initialize();
// Before the application object, for the software scene graph: the engine's settings only; it is
// loaded when the first page opens and composites in software.
void prepare();
} // namespace SellerCenterEngine
