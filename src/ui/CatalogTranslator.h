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

    // Installs the translator once and re-translates `engine` on every language change.
    static void installLiveTranslation(QQmlEngine &engine);
};
