#pragma once

// The persistent browser profile in which the merchant signs in to Facebook once. Each app
// account has its own folder (named by the SHA-256 of the account id), so the next account never
// inherits the last one's Facebook login; signing out of the app deletes that account's browser
// folder. An exclusive lock file keeps a second browser (of any process) off the profile.

#include <QString>
#include <optional>

// The one-browser gate of the application: taken while some bootstrap owns a browser, given
// back once that browser has exited.
namespace FacebookBrowserGate {
bool isTaken();
bool take();
void release();
// Whether the holder's browser is being closed: the gate frees once the process is gone, so a
// new window waits for that instead of refusing. A browser that outlives its kill is no longer
// closing (the gate stays taken, and a new window is refused).
void setClosing(bool closing);
bool isClosing();
}

class FacebookBrowserProfile {
public:
    // Creates the folders (0700) and takes the lock; throws CommentError when another
    // process holds it, or the file system's error.
    explicit FacebookBrowserProfile(const QString &root);
    ~FacebookBrowserProfile();
    FacebookBrowserProfile(const FacebookBrowserProfile &) = delete;
    FacebookBrowserProfile &operator=(const FacebookBrowserProfile &) = delete;

    QString directory() const { return m_directory; }
    bool isLocked() const { return m_descriptor != -1; }
    void clear();
    void release();

    // The Facebook folder of the application's data, or nothing without a data folder.
    static std::optional<QString> baseRoot();
    // The current app account's folder under it.
    static std::optional<QString> root();
    static std::optional<QString> root(const QString &accountID);
    // The signed-in app account ("" when nobody is signed in).
    static void setAccount(const QString &accountID);
    static QString account();
    // Password saving off and English page languages, other settings kept; written atomically.
    static void configureChromium(const QString &profileDirectory);

    // Whether the profile folder's "SingletonLock" names a browser that still runs: the link's
    // host part must be this machine and the process it names must be a browser started on this
    // folder, so a stale lock whose number now belongs to another program, or to a browser of
    // another profile (the merchant's own Chrome), never blocks a start.
    static bool browserStillRuns(const QString &profileDirectory, const QString &procRoot = QStringLiteral("/proc"));

    // The local sign-out of an app account's Facebook login: refused while a browser is owned.
    static void clearLogin(const QString &accountID);
    // Deletes an app account's browser folder when that account signs out of the app; when a
    // browser is still being shut down, as soon as it has gone.
    static void clearLoginOnSignOut();

private:
    QString m_directory;
    int m_descriptor = -1;
};
