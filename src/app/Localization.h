#pragma once

#include "platform/InterfaceLanguage.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <vector>
#include <memory>
#include <optional>

// Every text the user sees is written as its Simplified Chinese source and looked up here when
// it is shown, in the selected interface language.
namespace L10n {
QString tr(const QString &key);
}

class LocalizationCatalog {
public:
    static const LocalizationCatalog &shared();

    // The supported codes, in picker order, and the name each language calls itself.
    static const QStringList &languages();
    static QString displayName(const QString &code);
    // Any identifier (or none) to one of the supported codes.
    static QString normalize(const std::optional<QString> &code);

    QString text(const QString &key, const QString &language) const;
    // False when a resource was missing or malformed; then every text stays in Chinese.
    bool isLoaded() const { return m_loaded; }
    const QHash<QString, QString> &catalog(const QString &code) const;

    // Builds a catalog from a folder holding the thirteen resources (tests use their own folders).
    static LocalizationCatalog load(const QString &folder);
    // The same, reading each language when it is first asked for and the templates when a
    // composed text is first looked up; a resource found malformed then leaves only its own
    // texts in Chinese. Loaded when the thirteen resources exist.
    static LocalizationCatalog loadOnDemand(const QString &folder);
    static QString resourceFolder();

private:
    struct Pattern {
        QString key;
        QRegularExpression regex;
        QStringList parameters;
    };
    struct OnDemand;
    // `code` is already normalized.
    QString translate(const QString &key, const QString &code, int depth) const;
    // The text in the language, or nothing when no entry, template or composition covers it.
    std::optional<QString> lookUp(const QString &key, const QString &code, int depth) const;
    // A text holding merchants' own pieces (`AppText::verbatim`): those are set aside, the rest
    // is translated, and they are put back exactly as written.
    QString translateMarked(const QString &key, const QString &code) const;
    static QList<Pattern> makePatterns(const QStringList &keys);
    const QList<Pattern> &patterns() const;
    const QHash<QString, QList<int>> &errorParameters() const;

    bool m_loaded = false;
    // Tells catalogs apart for the per-thread cache of composed texts; copies share it.
    quint64 m_serial = 0;
    QHash<QString, QHash<QString, QString>> m_catalogs;
    QList<Pattern> m_patterns;
    QHash<QString, QList<int>> m_errorParameters;
    // Set for a catalog read on demand; copies share it.
    std::shared_ptr<OnDemand> m_onDemand;
};

// The selected interface language, persisted and announced when it changes. UI thread only.
class AppLocalization : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
public:
    static AppLocalization &shared();
    static const QString &languageKey;      // the user default
    static const QString changedNotification;

    QString code() const { return m_code; }
    // Also when the code is unchanged: the setting is written and the change announced again.
    void setCode(const QString &code);

    // The code at start: the stored choice, else the first preferred system language.
    static QString initialCode(const std::optional<QString> &stored, const QStringList &preferredLanguages);
    static QStringList preferredLanguages();
    // The identifier `L10n::tr` uses: stored choice, else first preferred language, else "en".
    static QString currentIdentifier();

Q_SIGNALS:
    void codeChanged();

private:
    AppLocalization();
    QString m_code;
};

// The language menu's entries and label.
class AppLanguagePickerModel {
public:
    using Option = InterfaceLanguage::Option;
    static QList<Option> options();
    // The name of the option with `code`, else "English".
    static QString label(const QString &code);
};

// Qt's own words (a file dialog's "File name", "Filter", "Save", "Cancel") in the interface
// language. Qt ships translations for few of the interface languages (none for Thai, Vietnamese,
// Indonesian, Malay, Filipino, Khmer, Myanmar or Lao), so the words of the dialogs the app opens
// come from the catalog; Qt's other words come from its own files where it has them. Installed
// once, above the views' translator; it follows every language change. UI thread only.
class QtWordsTranslator : public QTranslator {
    Q_OBJECT
public:
    // Once the views' translator is installed (again: nothing more happens).
    static void install();
    // Qt's file name for an interface language: "zh-Hans" is "zh_CN"; the others as they are.
    static QString qtLocaleName(const QString &code);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    friend class AppLocalization;
    using QTranslator::QTranslator;
    static QtWordsTranslator *&installed();
    // Loads Qt's files for the language in place of the previous ones.
    void follow(const QString &code);

    // Qt asks translators from any thread (the keychain's too) while a language switch happens on
    // the main thread: readers take the list in force, and a switch points at another one. A list
    // once loaded stays until the translator goes (one a language, at most twelve): freeing one
    // could cut it from under a reader, and a QTranslator's destructor takes Qt's own translator
    // lock, which a reader already holds.
    using Files = std::vector<std::unique_ptr<QTranslator>>;
    QHash<QString, std::shared_ptr<const Files>> m_loaded;
    mutable QMutex m_filesLock;
    std::shared_ptr<const Files> m_files = std::make_shared<const Files>();
};
