// What one shown text costs to look up: every qsTr binding of a page and every text a view model
// builds passes here, also while the page is hidden. Measured with the language chosen and stored
// (stored:1) and with none stored, when the system's preferred language decides (stored:0);
// directly (`L10n::tr`) and as a view's qsTr reaches it, through the catalog translator.

#include "app/Localization.h"
#include "platform/InterfaceLanguage.h"
#include "platform/UserDefaults.h"
#include "ui/CatalogTranslator.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Defaults of the benchmark's own, holding the chosen language or none.
class OwnDefaults {
public:
    explicit OwnDefaults(bool stored)
    {
        UserDefaults::standard().useFileForTesting(m_folder.filePath(QStringLiteral("defaults.ini")));
        if (stored)
            UserDefaults::standard().setValue(InterfaceLanguage::storageKey, QStringLiteral("ja"));
    }

private:
    QTemporaryDir m_folder;
};

void TranslateShownText(benchmark::State &state)
{
    OwnDefaults defaults(state.range(0) != 0);
    const QString key = QStringLiteral("登录");
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::tr(key));
}
BENCHMARK(TranslateShownText)->ArgName("stored")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void TranslateQsTr(benchmark::State &state)
{
    OwnDefaults defaults(state.range(0) != 0);
    QQmlEngine engine;
    CatalogTranslator::installLiveTranslation(engine);
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoreApplication::translate("LoginView", "登录"));
}
BENCHMARK(TranslateQsTr)->ArgName("stored")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
} // namespace
