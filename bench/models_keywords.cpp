// Keyword blocking as the decision engine runs it: a room's 20 blocking groups of 20 words each,
// prepared once, then checked against every comment.

#include "models/CommentKeywordRules.h"

#include <benchmark/benchmark.h>

namespace {
QList<CommentKeywordRule> blockingGroups()
{
    QList<CommentKeywordRule> groups;
    for (int g = 0; g < 20; ++g) {
        CommentKeywordRule group;
        for (int w = 0; w < 20; ++w)
            group.append({QStringLiteral("BLOCK"), QStringLiteral(" 退款%1词%2 ").arg(g).arg(w)});
        groups.append(group);
    }
    return groups;
}

// Holds the first word of every group, so each group is searched twice and none blocks.
QString comment()
{
    QString text = QStringLiteral("我要 3号 红色 M码 两件 ");
    for (int g = 0; g < 20; ++g)
        text += QStringLiteral("退款%1词0 ").arg(g);
    return text;
}

void BM_KeywordBlockingPrepared(benchmark::State &state)
{
    const PreparedCommentKeywordRules rules(blockingGroups());
    const QString text = comment();
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.blockedKeyword(text));
}
BENCHMARK(BM_KeywordBlockingPrepared)->Unit(benchmark::kMicrosecond);

// The same check when the groups are validated and folded again for each comment.
void BM_KeywordBlockingUnprepared(benchmark::State &state)
{
    const QList<CommentKeywordRule> groups = blockingGroups();
    const QString text = comment();
    for (auto _ : state)
        benchmark::DoNotOptimize(CommentKeywordRules::blockedKeyword(groups, text));
}
BENCHMARK(BM_KeywordBlockingUnprepared)->Unit(benchmark::kMicrosecond);

// What a change of the room's rules costs once.
void BM_KeywordRulesPrepare(benchmark::State &state)
{
    const QList<CommentKeywordRule> groups = blockingGroups();
    for (auto _ : state)
        benchmark::DoNotOptimize(PreparedCommentKeywordRules(groups));
}
BENCHMARK(BM_KeywordRulesPrepare)->Unit(benchmark::kMicrosecond);
} // namespace
