// One keystroke in the comment rule editor, to stay under 4 ms on one core: the field write, the
// validation and status, and the five example comments with their verdicts and highlighting.
// Two heavy rules: 20 keywords of 50 characters tried against a block template, and a format
// with a 1,000-character symbol segment.

#include "BenchMain.h"
#include "models/CommentExamples.h"
#include "ui/pages/settings/CommentRuleEditor.h"
#include "ui/pages/settings/SettingsViewModel.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {
CommentRule makeRule(const QString &element, const QString &value, const QString &numberType = {}, qint64 length = 0)
{
    CommentRule rule;
    rule.templateElement = element;
    rule.elementValue = value;
    rule.numberType = numberType;
    rule.maxLength = length;
    return rule;
}

// What the tab recomputes after one keystroke.
void recompute(CommentRuleEditor &editor, const QList<CommentRule> &overlay)
{
    benchmark::DoNotOptimize(editor.commentSaveStatus());
    benchmark::DoNotOptimize(editor.canSaveComment());
    CommentExamples::Input input = editor.previewInput();
    if (input.mode == CommentRuleEditor::containsMode)
        input.overlay = overlay;
    const auto rows = CommentExamples::previewRows(input);
    for (const auto &row : rows)
        benchmark::DoNotOptimize(CommentExamples::highlight(input, row.content));
    benchmark::DoNotOptimize(rows.size());
}

void BM_KeystrokeTwentyLongKeywords(benchmark::State &state)
{
    SettingsViewModel model;
    CommentRuleEditor &editor = *model.commentEditor();
    QList<CommentRule> rules;
    for (int i = 0; i < 20; ++i)
        rules.append(makeRule(CommentRuleEditor::containsMode,
                              QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + QString(48, QChar(u'词' + i))));
    editor.setCommentRules(rules);
    const QList<CommentRule> overlay{makeRule(CommentRuleEditor::blockMode, rules.first().elementValue)};
    int keystroke = 0;
    for (auto _ : state) {
        const CommentRule last = editor.commentRules().last();
        editor.setFieldText(last, QStringLiteral("value"), last.elementValue.left(49) + QChar(u'a' + (keystroke++ % 26)));
        recompute(editor, overlay);
    }
}
BENCHMARK(BM_KeystrokeTwentyLongKeywords)->Unit(benchmark::kMillisecond);

void BM_KeystrokeThousandCharacterSymbol(benchmark::State &state)
{
    SettingsViewModel model;
    CommentRuleEditor &editor = *model.commentEditor();
    editor.setCommentRules({makeRule(QStringLiteral("NUMBER"), QStringLiteral("9(任意数字)"), QStringLiteral("random")),
                          makeRule(QStringLiteral("TEXT"), QStringLiteral("号")),
                          makeRule(QStringLiteral("SYMBOL"), QString(1000, u'*'), {}, 1000)});
    int keystroke = 0;
    for (auto _ : state) {
        const CommentRule text = editor.commentRules().at(1);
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
