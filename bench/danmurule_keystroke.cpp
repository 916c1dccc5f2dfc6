// One keystroke in the comment rule editor, to stay under 4 ms on one core: the field write, the
// validation and status, and the five example comments with their verdicts and highlighting.
// Two heavy rules: 20 keywords of 50 characters tried against a block template, and a format
// with a 1,000-character symbol segment.

#include "BenchMain.h"
#include "models/NativeDanmuExamples.h"
#include "ui/pages/settings/NativeDanmuRuleEditor.h"
#include "ui/pages/settings/NativeSettingsViewModel.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {
// Both benchmarks fill the editor of a fresh settings view model with rules made here, then in
// each pass change one rule's value and call recompute, which reads back what the tab would show.
// The rule is fetched from the editor again before every write, so each keystroke builds on the
// one before. The editor is only a reference into the model, which must outlive it.
NativeDanmuRule makeRule(const QString &element, const QString &value, const QString &numberType = {}, qint64 length = 0)
{
    NativeDanmuRule rule;
    rule.templateElement = element;
    rule.elementValue = value;
    rule.numberType = numberType;
    rule.maxLength = length;
    return rule;
}

// What the tab recomputes after one keystroke.
void recompute(NativeDanmuRuleEditor &editor, const QList<NativeDanmuRule> &overlay)
{
    benchmark::DoNotOptimize(editor.danmuSaveStatus());
    benchmark::DoNotOptimize(editor.canSaveDanmu());
    NativeDanmuExamples::Input input = editor.previewInput();
    // Only the keyword mode takes the extra block rules; in other modes the input stays as the
    // editor made it.
    if (input.mode == NativeDanmuRuleEditor::containsMode)
        input.overlay = overlay;
    const auto rows = NativeDanmuExamples::previewRows(input);
    // Highlighting is computed row by row from the same input, so its cost grows with the number
    // of examples.
    for (const auto &row : rows)
        benchmark::DoNotOptimize(NativeDanmuExamples::highlight(input, row.content));
    benchmark::DoNotOptimize(rows.size());
}

void BM_KeystrokeTwentyLongKeywords(benchmark::State &state)
{
    NativeSettingsViewModel model;
    NativeDanmuRuleEditor &editor = *model.danmuEditor();
    QList<NativeDanmuRule> rules;
    // Each keyword is a two-digit number and 48 copies of one character, 50 in all. Both parts
    // depend on i, so no two keywords are equal.
    for (int i = 0; i < 20; ++i)
        rules.append(makeRule(NativeDanmuRuleEditor::containsMode,
                              QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + QString(48, QChar(u'词' + i))));
    editor.setDanmuRules(rules);
    const QList<NativeDanmuRule> overlay{makeRule(NativeDanmuRuleEditor::blockMode, rules.first().elementValue)};
    int keystroke = 0;
    for (auto _ : state) {
        const NativeDanmuRule last = editor.danmuRules().last();
        // Keeps 49 characters and replaces the last, so the length stays 50 however long the run
        // is. The letter moves from a to z and round again, so every write differs from the value
        // before it.
        editor.setFieldText(last, QStringLiteral("value"), last.elementValue.left(49) + QChar(u'a' + (keystroke++ % 26)));
        recompute(editor, overlay);
    }
}
BENCHMARK(BM_KeystrokeTwentyLongKeywords)->Unit(benchmark::kMillisecond);

void BM_KeystrokeThousandCharacterSymbol(benchmark::State &state)
{
    NativeSettingsViewModel model;
    NativeDanmuRuleEditor &editor = *model.danmuEditor();
    editor.setDanmuRules({makeRule(QStringLiteral("NUMBER"), QStringLiteral("9(任意数字)"), QStringLiteral("random")),
                          makeRule(QStringLiteral("TEXT"), QStringLiteral("号")),
                          makeRule(QStringLiteral("SYMBOL"), QString(1000, u'*'), {}, 1000)});
    int keystroke = 0;
    for (auto _ : state) {
        // Index 1 is the TEXT rule in the list above; the order there matters.
        const NativeDanmuRule text = editor.danmuRules().at(1);
        // Starts with the character the rule does not hold yet, so even the first write is a
        // change.
        editor.setFieldText(text, QStringLiteral("value"), (keystroke++ % 2) ? QStringLiteral("号") : QStringLiteral("码"));
        recompute(editor, {});
    }
}
BENCHMARK(BM_KeystrokeThousandCharacterSymbol)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
