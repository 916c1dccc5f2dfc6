/*
 * Picks a toast kind from the wording of a status text. Blank and cancellation texts drop out
 * first, then the word lists are searched in turn, and the first hit decides; the kind can then be
 * written as a string.
 */
#include "AppToastPolicy.h"

#include "AppCancellation.h"
#include "FlexibleValues.h"

#include <array>

namespace {
// Order matters: a progress word wins over everything, an error word over a success word.
constexpr std::array<const char16_t *, 8> progressWords = {
    u"正在加载", u"加载中", u"已加载", u"加载完成", u"正在刷新", u"刷新中", u"刷新完成", u"已刷新"};
constexpr std::array<const char16_t *, 11> errorWords = {
    u"失败", u"错误", u"异常", u"请先", u"请输入", u"不能为空", u"不可", u"缺少", u"未发现", u"失效", u"超时"};
constexpr std::array<const char16_t *, 8> successWords = {
    u"成功", u"已保存", u"已删除", u"已发送", u"已完成", u"已更新", u"已加入", u"已连接"};

template <std::size_t N> bool containsAny(const QString &text, const std::array<const char16_t *, N> &words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}
} // namespace

// An empty result means no toast, which differs from info, the kind for text that matches no list.
std::optional<AppToastKind> AppToastPolicy::automaticKind(const QString &text)
{
    const QString trimmed = trimmedUnicode(text);
    if (trimmed.isEmpty() || AppCancellation::isTechnicalMessage(trimmed))
        return std::nullopt;
    if (containsAny(trimmed, progressWords))
        return std::nullopt;
    // "保存成功，刷新失败" holds a word of both lists and becomes an error because this test runs first.
    if (containsAny(trimmed, errorWords))
        return AppToastKind::error;
    if (containsAny(trimmed, successWords))
        return AppToastKind::success;
    return AppToastKind::info;
}

QString AppToastPolicy::toString(AppToastKind kind)
{
    switch (kind) {
    case AppToastKind::success:
        return QStringLiteral("success");
    case AppToastKind::error:
        return QStringLiteral("error");
    // Leaves the switch for the shared return, so a value outside the enumeration also gives
    // "info".
    case AppToastKind::info:
        break;
    }
    return QStringLiteral("info");
}
