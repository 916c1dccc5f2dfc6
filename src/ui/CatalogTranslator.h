#pragma once

#include <QTranslator>

class QQmlEngine;

// Routes the views' qsTr lookups through the catalog, so a view's texts are the Chinese source
// texts and follow the selected language; a language change re-evaluates every such binding.
class CatalogTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Installs the translator once and re-translates `engine` on every language change. It also
    // puts the module's resource root on the engine's import path, so that files in the module's
    // subfolders see each other through `import Nimbrel`.
    static void installLiveTranslation(QQmlEngine &engine);
};
