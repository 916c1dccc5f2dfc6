// The seller-centre pages' Qt WebEngine side, built as a module the application loads on first
// need. It links only Qt: the application's own state stays in the application.
#include "sellercenter/SellerCenterWebEngine.h"

#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>
#include <QtWebEngineQuick/QtWebEngineQuick>

namespace {
// Lives as a child of its view: the view's questions go to the application's decisions.
class SellerCenterPageWatcher : public QObject {
    Q_OBJECT
public:
    SellerCenterPageWatcher(QObject *view, SellerCenterWebEngine::PageDecisions decisions)
        : QObject(view), m_decisions(std::move(decisions))
    {
    }

public Q_SLOTS:
    void decideNavigation(QWebEngineNavigationRequest *request)
    {
        if (!m_decisions.allowsNavigation || !m_decisions.allowsNavigation(request->url()))
            request->reject();
    }
    void decideCertificate(const QWebEngineCertificateError &error)
    {
        QWebEngineCertificateError answer = error;
        if (answer.isOverridable() && m_decisions.trustsCertificate
            && m_decisions.trustsCertificate(answer.url(), answer.certificateChain()))
            answer.acceptCertificate();
        else
            answer.rejectCertificate();
    }

private:
    SellerCenterWebEngine::PageDecisions m_decisions;
};

class SellerCenterWebEngineModule final : public SellerCenterWebEngine {
public:
    QObject *createProfile(const ProfileSettings &settings, QObject *parent) override
    {
        auto *profile = new QQuickWebEngineProfile(parent);
        profile->setStorageName(settings.storageName);
        profile->setOffTheRecord(false);
        profile->setPersistentStoragePath(settings.persistentStoragePath);
        profile->setCachePath(settings.cachePath);
        profile->setHttpCacheType(QQuickWebEngineProfile::DiskHttpCache);
        // Seller centres often sign in with session cookies: keep them, so a restart stays signed in.
        profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::ForcePersistentCookies);
        QWebEngineScript script;
        script.setName(settings.scriptName);
        script.setSourceCode(settings.scriptSource);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // A world of its own: the page shares the DOM and the origin, never the script's globals,
        // so page code can neither call the bridge nor swap the built-ins it and the calls use.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(true);
        QObject *scripts = profile->property("userScripts").value<QObject *>();
        if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script))) {
            delete profile;
            return nullptr;
        }
        return profile;
    }

    void deleteCookies(QObject *object) override
    {
        if (auto *profile = qobject_cast<QQuickWebEngineProfile *>(object))
            profile->cookieStore()->deleteAllCookies();
    }

    void watchPage(QObject *view, PageDecisions decisions) override
    {
        auto *watcher = new SellerCenterPageWatcher(view, std::move(decisions));
        QObject::connect(view, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), watcher,
                         SLOT(decideNavigation(QWebEngineNavigationRequest*)));
        QObject::connect(view, SIGNAL(certificateError(QWebEngineCertificateError)), watcher,
                         SLOT(decideCertificate(QWebEngineCertificateError)));
    }
};
} // namespace

extern "C" Q_DECL_EXPORT SellerCenterWebEngine *nimbrel_seller_center_web_engine()
{
    static SellerCenterWebEngineModule module;
    return &module;
}

// Before the application object: the engine's shared OpenGL context for a GPU scene graph.
extern "C" Q_DECL_EXPORT void nimbrel_seller_center_web_initialize()
{
    QtWebEngineQuick::initialize();
}

#include "SellerCenterWebModule.moc"
