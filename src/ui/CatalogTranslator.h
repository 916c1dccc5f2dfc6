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

    // Installs the translator once and re-translates `engine` on every language change, with the
    // engine of every window, whichever made it. It also
    // puts the module's resource root on the engine's import path, so that files in the module's
    // subfolders see each other through `import Nimbrel`.
    static void installLiveTranslation(QQmlEngine &engine);

    // Asks every layout in every Quick window to arrange itself again. Qt 6.4 does not rearrange a
    // layout nested in another one when its own size stays the same, so after the texts of a whole
    // page change at once (a language switch) a label beside a filling item could keep the previous
    // language's width. Polishing each layout sizes its items from their new hints.
    static void rearrangeLayouts();
};
