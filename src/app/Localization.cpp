#include "Localization.h"

#include "api/AppDiagnostics.h"
#include "core/AppText.h"
#include "core/FlexibleValues.h"
#include "platform/InterfaceLanguage.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <atomic>
#include <mutex>

const QString &AppLocalization::languageKey = InterfaceLanguage::storageKey;
const QString AppLocalization::changedNotification = QStringLiteral("nimbrel.language.changed");

namespace {
const QString bundleFolder = QStringLiteral(":/NimbrelLocalization_NimbrelLocalization.bundle");
const QString templatesResource = QStringLiteral("notification-templates");
const QString &sourceLanguage = InterfaceLanguage::sourceCode;
constexpr QChar listSeparator = u'、';
const QString summaryJoiner = QStringLiteral(" + ");
// Stand-ins for the merchants' pieces while a marked text is translated: private-use characters of
// plane 15, which no catalog text holds.
constexpr char32_t firstStandIn = 0xF0000;
constexpr char32_t lastStandIn = 0xFFFFD;

const QRegularExpression &placeholderExpression()
{
    static const QRegularExpression expression(QStringLiteral("\\{(\\d+)\\}"));
    return expression;
}

std::optional<QJsonObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}
} // namespace

QString L10n::tr(const QString &key)
{
    return LocalizationCatalog::shared().text(key, AppLocalization::currentIdentifier());
}

const QStringList &LocalizationCatalog::languages() { return InterfaceLanguage::codes(); }

QString LocalizationCatalog::displayName(const QString &code) { return InterfaceLanguage::displayName(code); }

QString LocalizationCatalog::normalize(const std::optional<QString> &code) { return InterfaceLanguage::normalize(code); }

QString LocalizationCatalog::resourceFolder() { return bundleFolder; }

namespace {
// A language's entries; absent when the resource is missing or holds anything but texts (no
// partial catalog).
std::optional<QHash<QString, QString>> readEntries(const QString &folder, const QString &code)
{
    const auto object = readObject(folder + u'/' + code + QStringLiteral(".json"));
    if (!object)
        return std::nullopt;
    QHash<QString, QString> entries;
    entries.reserve(object->size());
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        entries.insert(it.key(), it.value().toString());
    }
    return entries;
}

// Which parameters of each error template are themselves texts to translate.
std::optional<QHash<QString, QList<int>>> readErrorParameters(const QString &folder)
{
    const auto templates = readObject(folder + u'/' + templatesResource + QStringLiteral(".json"));
    if (!templates)
        return std::nullopt;
    QHash<QString, QList<int>> errorParameters;
    for (auto it = templates->begin(); it != templates->end(); ++it) {
        if (!it.value().isArray())
            return std::nullopt;
        QList<int> numbers;
        for (const QJsonValue &number : it.value().toArray()) {
            if (!number.isDouble() || number.toDouble() != double(number.toInteger()))
                return std::nullopt;
            numbers.append(int(number.toInteger()));
        }
        errorParameters.insert(it.key(), numbers);
    }
    return errorParameters;
}
} // namespace

// The shipped catalog reads each language when it is first shown, and the templates when a
// composed text is first looked up: reading all twelve languages and compiling every template
// at start cost as much as building the sign-in page.
struct LocalizationCatalog::OnDemand {
    struct Language {
        std::once_flag once;
        QHash<QString, QString> entries;
    };
    QString folder;
    std::unique_ptr<Language[]> languages;
    std::once_flag templatesOnce;
    QList<Pattern> patterns;
    QHash<QString, QList<int>> errorParameters;
};

const LocalizationCatalog &LocalizationCatalog::shared()
{
    // Function-local statics are initialised once, also under concurrent first use.
    static const LocalizationCatalog catalog = [] {
        LocalizationCatalog loaded = loadOnDemand(bundleFolder);
        if (!loaded.isLoaded())
            AppDiagnostics::record(QStringLiteral("Localization resources are missing or malformed"),
                                   QStringLiteral("Localization"), QStringLiteral("load"));
        return loaded;
    }();
    return catalog;
}

namespace {
std::atomic<quint64> nextSerial{0};
}

LocalizationCatalog LocalizationCatalog::loadOnDemand(const QString &folder)
{
    LocalizationCatalog result;
    result.m_serial = ++nextSerial;
    for (const QString &code : languages()) {
        if (!QFileInfo::exists(folder + u'/' + code + QStringLiteral(".json")))
            return result;
    }
    if (!QFileInfo::exists(folder + u'/' + templatesResource + QStringLiteral(".json")))
        return result;
    auto onDemand = std::make_shared<OnDemand>();
    onDemand->folder = folder;
    onDemand->languages = std::make_unique<OnDemand::Language[]>(size_t(languages().size()));
    result.m_onDemand = std::move(onDemand);
    result.m_loaded = true;
    return result;
}

LocalizationCatalog LocalizationCatalog::load(const QString &folder)
{
    LocalizationCatalog result;
    result.m_serial = ++nextSerial;
    QHash<QString, QHash<QString, QString>> catalogs;
    for (const QString &code : languages()) {
        auto entries = readEntries(folder, code);
        if (!entries)
            return result;
        catalogs.insert(code, std::move(*entries));
    }
    auto errorParameters = readErrorParameters(folder);
    if (!errorParameters)
        return result;
    result.m_patterns = makePatterns(catalogs.value(sourceLanguage).keys());
    result.m_catalogs = std::move(catalogs);
    result.m_errorParameters = std::move(*errorParameters);
    result.m_loaded = true;
    return result;
}

QList<LocalizationCatalog::Pattern> LocalizationCatalog::makePatterns(const QStringList &keys)
{
    // Each template with its length in code points.
    QList<std::pair<qsizetype, Pattern>> patterns;
    for (const QString &key : keys) {
        QString expression = QStringLiteral("\\A");
        QStringList parameters;
        qsizetype placeholderLength = 0;
        qsizetype previousEnd = 0;
        auto matches = placeholderExpression().globalMatch(key);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            expression += QRegularExpression::escape(key.mid(previousEnd, match.capturedStart() - previousEnd));
            expression += QStringLiteral("(.*?)");
            parameters.append(match.captured(1));
            placeholderLength += match.capturedLength();
            previousEnd = match.capturedEnd();
        }
        if (parameters.isEmpty() || key.size() - placeholderLength < 3)
            continue;
        expression += QRegularExpression::escape(key.mid(previousEnd)) + QStringLiteral("\\z");
        QRegularExpression regex(expression, QRegularExpression::DotMatchesEverythingOption);
        if (!regex.isValid())
            continue;
        patterns.append({key.toUcs4().size(), Pattern{key, regex, parameters}});
    }
    // Longest first: the first template that matches wins, and a longer one is the more specific.
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Pattern> sorted;
    sorted.reserve(patterns.size());
    for (auto &pattern : patterns)
        sorted.append(std::move(pattern.second));
    return sorted;
}

const QHash<QString, QString> &LocalizationCatalog::catalog(const QString &code) const
{
    static const QHash<QString, QString> empty;
    if (m_onDemand) {
        const qsizetype index = languages().indexOf(code);
        if (index < 0)
            return empty;
        OnDemand::Language &language = m_onDemand->languages[size_t(index)];
        std::call_once(language.once, [&] {
            auto entries = readEntries(m_onDemand->folder, code);
            if (entries)
                language.entries = std::move(*entries);
            else // its texts stay in Chinese
                AppDiagnostics::record(QStringLiteral("Localization resource is missing or malformed: ") + code,
                                       QStringLiteral("Localization"), QStringLiteral("load"));
        });
        return language.entries;
    }
    const auto it = m_catalogs.constFind(code);
    return it == m_catalogs.constEnd() ? empty : *it;
}

const QList<LocalizationCatalog::Pattern> &LocalizationCatalog::patterns() const
{
    if (!m_onDemand)
        return m_patterns;
    std::call_once(m_onDemand->templatesOnce, [this] {
        auto errorParameters = readErrorParameters(m_onDemand->folder);
        if (!errorParameters) {
            AppDiagnostics::record(QStringLiteral("Localization templates are missing or malformed"),
                                   QStringLiteral("Localization"), QStringLiteral("load"));
            return;
        }
        m_onDemand->errorParameters = std::move(*errorParameters);
        m_onDemand->patterns = makePatterns(catalog(sourceLanguage).keys());
    });
    return m_onDemand->patterns;
}

const QHash<QString, QList<int>> &LocalizationCatalog::errorParameters() const
{
    patterns();
    return m_onDemand ? m_onDemand->errorParameters : m_errorParameters;
}

QString LocalizationCatalog::text(const QString &key, const QString &language) const
{
    // Every shown text passes here with the same identifier nearly always: normalize it only when
    // it changes. Per thread, since the catalog itself may be read from any thread.
    thread_local QString lastIdentifier;
    thread_local QString lastCode;
    if (lastCode.isEmpty() || language != lastIdentifier) {
        lastCode = normalize(language);
        lastIdentifier = language;
    }
    const QHash<QString, QString> &entries = catalog(lastCode);
    if (const auto found = entries.constFind(key); found != entries.constEnd())
        return *found;
    const bool marked = key.contains(AppText::verbatimOpen);
    if (!marked && !containsIdeograph(key))
        return key;
    // A composed text is matched against every template; the same ones come back all the time
    // (a status line on many rows), so each is matched once per catalog and language.
    struct ComposedTexts {
        quint64 serial = 0;
        QString code;
        QHash<QString, QString> texts;
    };
    thread_local ComposedTexts composed;
    if (composed.serial != m_serial || composed.code != lastCode)
        composed = ComposedTexts{m_serial, lastCode, {}};
    if (const auto cached = composed.texts.constFind(key); cached != composed.texts.constEnd())
        return *cached;
    QString result = marked ? translateMarked(key, lastCode) : translate(key, lastCode, 0);
    constexpr qsizetype kComposedTextsKept = 1024;
    if (composed.texts.size() >= kComposedTextsKept)
        composed.texts.clear();
    composed.texts.insert(key, result);
    return result;
}

QString LocalizationCatalog::translate(const QString &key, const QString &code, int depth) const
{
    if (!containsIdeograph(key))
        return catalog(code).value(key, key);
    return lookUp(key, code, depth).value_or(key);
}

QString LocalizationCatalog::translateMarked(const QString &key, const QString &code) const
{
    QString plain = key;
    plain.remove(AppText::verbatimOpen).remove(AppText::verbatimClose);
    for (const char32_t c : plain.toUcs4()) {
        if (c >= firstStandIn && c <= lastStandIn)
            return plain; // the stand-ins could not be told apart from the text
    }
    // Each merchant's piece becomes a stand-in character; a mark left open runs to the end.
    QString masked;
    QStringList pieces;
    qsizetype at = 0;
    while (at < key.size()) {
        const qsizetype open = key.indexOf(AppText::verbatimOpen, at);
        masked += QStringView(key).mid(at, (open < 0 ? key.size() : open) - at);
        if (open < 0)
            break;
        if (pieces.size() > qsizetype(lastStandIn - firstStandIn))
            return plain;
        qsizetype close = key.indexOf(AppText::verbatimClose, open + 1);
        if (close < 0)
            close = key.size();
        const char32_t standIn = firstStandIn + char32_t(pieces.size());
        masked += QString::fromUcs4(&standIn, 1);
        pieces.append(key.mid(open + 1, close - open - 1).remove(AppText::verbatimClose));
        at = close + 1;
    }
    QString result = translate(masked, code, 0);
    result.remove(AppText::verbatimClose); // a stray closing mark outside any piece
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const char32_t standIn = firstStandIn + char32_t(i);
        result.replace(QString::fromUcs4(&standIn, 1), pieces.at(i));
    }
    return result;
}

std::optional<QString> LocalizationCatalog::lookUp(const QString &key, const QString &code, int depth) const
{
    const QHash<QString, QString> &entries = catalog(code);
    const auto found = entries.constFind(key);
    if (found != entries.constEnd())
        return *found;
    // A composed text of several lines (a question listing its facts) has no entry of its own: it
    // is looked up line by line, so that a one-line template cannot take the lines after it as
    // its argument.
    if (key.contains(u'\n') && depth <= 3) {
        QStringList lines = key.split(u'\n');
        for (QString &line : lines)
            line = translate(line, code, depth + 1);
        return lines.join(u'\n');
    }
    // A rule summary joins descriptions with " + ". When every piece is a text of its own, each
    // is looked up alone, so that a template ending in a description ("{0} 内的数字") cannot take
    // the pieces before it as its argument. A sentence that merely holds " + " (a blocked
    // keyword's words) has pieces that mean nothing alone, and is matched whole below.
    if (key.contains(summaryJoiner) && depth <= 3) {
        QStringList pieces = key.split(summaryJoiner);
        bool eachAlone = true;
        for (QString &piece : pieces) {
            if (!containsIdeograph(piece))
                continue;
            const std::optional<QString> translated = lookUp(piece, code, depth + 1);
            if (!translated) {
                eachAlone = false;
                break;
            }
            piece = *translated;
        }
        if (eachAlone)
            return pieces.join(summaryJoiner);
    }
    for (const Pattern &pattern : patterns()) {
        const QRegularExpressionMatch match = pattern.regex.match(key);
        if (!match.hasMatch())
            continue;
        const auto templateText = entries.constFind(pattern.key);
        if (templateText == entries.constEnd())
            continue;
        const QList<int> translatable = errorParameters().value(pattern.key);
        QHash<QString, QString> values;
        for (qsizetype i = 0; i < pattern.parameters.size(); ++i) {
            QString captured = match.captured(int(i + 1));
            bool ok = false;
            const int number = pattern.parameters.at(i).toInt(&ok);
            if (depth <= 3 && translatable.contains(ok ? number : -1))
                captured = translate(captured, code, depth + 1);
            values.insert(pattern.parameters.at(i), captured);
        }
        QString result = *templateText;
        QList<QRegularExpressionMatch> occurrences;
        auto it = placeholderExpression().globalMatch(result);
        while (it.hasNext())
            occurrences.append(it.next());
        for (auto occurrence = occurrences.crbegin(); occurrence != occurrences.crend(); ++occurrence) {
            const auto value = values.constFind(occurrence->captured(1));
            if (value != values.constEnd())
                result.replace(occurrence->capturedStart(), occurrence->capturedLength(), *value);
        }
        return result;
    }
    // A list filled into a template ("下单昵称、总金额") is looked up item by item and joined as the
    // language joins a list: its catalog's entry for "、".
    if (depth > 0 && depth <= 3 && key.contains(listSeparator)) {
        const auto separator = entries.constFind(QString(listSeparator));
        if (separator != entries.constEnd()) {
            QStringList items = key.split(listSeparator);
            for (QString &item : items)
                item = translate(item, code, depth + 1);
            return items.join(*separator);
        }
    }
    return std::nullopt;
}

AppLocalization &AppLocalization::shared()
{
    static AppLocalization *instance = new AppLocalization;
    return *instance;
}

AppLocalization::AppLocalization()
    : m_code(initialCode(UserDefaults::standard().string(languageKey), preferredLanguages()))
{
    // The log is read in English, also where a lower layer writes an error's catalog text.
    AppDiagnostics::setCatalogReader(
        [](const QString &text) { return LocalizationCatalog::shared().text(text, QStringLiteral("en")); });
}

void AppLocalization::setCode(const QString &code)
{
    m_code = code;
    // Stored first: whoever answers the change looks its texts up in the new language.
    UserDefaults::standard().setValue(languageKey, code);
    if (QtWordsTranslator *qtWords = QtWordsTranslator::installed())
        qtWords->follow(LocalizationCatalog::normalize(code));
    Q_EMIT codeChanged();
    NotificationCenter::defaultCenter().post(changedNotification);
}

QString AppLocalization::initialCode(const std::optional<QString> &stored, const QStringList &preferredLanguages)
{
    if (stored)
        return LocalizationCatalog::normalize(stored);
    if (preferredLanguages.isEmpty())
        return LocalizationCatalog::normalize(std::nullopt);
    return LocalizationCatalog::normalize(preferredLanguages.first());
}

QStringList AppLocalization::preferredLanguages() { return QLocale::system().uiLanguages(); }

QString AppLocalization::currentIdentifier() { return InterfaceLanguage::currentIdentifier(); }

QList<AppLanguagePickerModel::Option> AppLanguagePickerModel::options() { return InterfaceLanguage::options(); }

QString AppLanguagePickerModel::label(const QString &code)
{
    const QString name = LocalizationCatalog::displayName(code);
    return name.isEmpty() ? QStringLiteral("English") : name;
}

namespace {
// The words of Qt's own dialogs that the app opens (the export's save dialog), by Qt's context and
// English text, with the catalog key that holds them in every language.
struct QtWord {
    const char *context;
    const char *source;
    const char *key;
};
constexpr QtWord qtWords[] = {
    {"FileDialog", "File name", "文件名"},
    {"FileDialog", "Filter", "筛选"},
    {"QPlatformTheme", "Save", "保存"},
    {"QPlatformTheme", "Cancel", "取消"},
};
// Qt's translation files that hold the words of its widgets and Quick dialogs.
constexpr const char *qtCatalogs[] = {"qtbase", "qtdeclarative"};
} // namespace

QtWordsTranslator *&QtWordsTranslator::installed()
{
    static QtWordsTranslator *translator = nullptr;
    return translator;
}

void QtWordsTranslator::install()
{
    QtWordsTranslator *&translator = installed();
    if (translator || !QCoreApplication::instance())
        return;
    translator = new QtWordsTranslator(QCoreApplication::instance());
    translator->follow(LocalizationCatalog::normalize(AppLocalization::currentIdentifier()));
    // The translator installed last is asked first: Qt's words are answered before the views'
    // translator, which gives every other text back as it came.
    QCoreApplication::installTranslator(translator);
}

QString QtWordsTranslator::qtLocaleName(const QString &code)
{
    return code == sourceLanguage ? QStringLiteral("zh_CN") : code;
}

void QtWordsTranslator::follow(const QString &code)
{
    const QString locale = qtLocaleName(code);
    std::shared_ptr<const Files> &files = m_loaded[locale];
    if (!files) {
        auto loaded = std::make_shared<Files>();
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char *catalog : qtCatalogs) {
            auto file = std::make_unique<QTranslator>();
            if (file->load(QString::fromLatin1(catalog) + u'_' + locale, folder))
                loaded->push_back(std::move(file));
        }
        files = std::move(loaded);
    }
    const QMutexLocker locker(&m_filesLock);
    m_files = files;
}

QString QtWordsTranslator::translate(const char *context, const char *sourceText, const char *disambiguation,
                                     int n) const
{
    if (!context || !sourceText)
        return {};
    for (const QtWord &word : qtWords) {
        if (qstrcmp(word.context, context) == 0 && qstrcmp(word.source, sourceText) == 0)
            return L10n::tr(QString::fromUtf8(word.key));
    }
    std::shared_ptr<const Files> files;
    {
        const QMutexLocker locker(&m_filesLock);
        files = m_files;
    }
    for (const auto &file : *files) {
        const QString text = file->translate(context, sourceText, disambiguation, n);
        if (!text.isNull())
            return text;
    }
    // Not Qt's word, or none for this language: the next translator (the views') answers.
    return {};
}
