#include "UnsavedWork.h"

const QString UnsavedWork::lostHeading = QStringLiteral("以下修改尚未保存，将会丢失：");
const QString UnsavedWork::commentRule = QStringLiteral("弹幕规则的修改");
const QString UnsavedWork::tagTemplate = QStringLiteral("标签模板的修改");
const QString UnsavedWork::tagElement = QStringLiteral("标签元素的修改");
const QString UnsavedWork::shelfRanges = QStringLiteral("货架区间的修改");
// Named by its own switch: it sits beside the shelf ranges but is not one of them.
const QString UnsavedWork::orderNumberReset = QStringLiteral("“理货完成后重置订单序号”的修改");
const QString UnsavedWork::blacklist = QStringLiteral("黑名单设置的修改");
const QString UnsavedWork::mapping = QStringLiteral("弹幕映射的修改");
const QString UnsavedWork::roomConfiguration = QStringLiteral("直播间打印配置的修改");
const QString UnsavedWork::orderLabelTemplate = QStringLiteral("订单标签模板的修改");

UnsavedWork &UnsavedWork::shared()
{
    static UnsavedWork registry;
    return registry;
}

void UnsavedWork::add(const QUuid &id, Probe probe)
{
    for (auto &entry : m_probes) {
        if (entry.first == id) {
            entry.second = std::move(probe);
            return;
        }
    }
    m_probes.append({id, std::move(probe)});
}

void UnsavedWork::remove(const QUuid &id)
{
    m_probes.removeIf([&id](const auto &entry) { return entry.first == id; });
}

QStringList UnsavedWork::kinds() const
{
    QStringList kinds;
    // Copied: a probe may register or remove while it is asked.
    const auto probes = m_probes;
    for (const auto &entry : probes) {
        if (!entry.second)
            continue;
        for (const QString &kind : entry.second()) {
            if (!kind.isEmpty() && !kinds.contains(kind))
                kinds.append(kind);
        }
    }
    return kinds;
}

QString UnsavedWork::lossText() const
{
    const QStringList lost = kinds();
    if (lost.isEmpty())
        return {};
    // One line each: the catalog translates a text of several lines line by line.
    return QStringList{lostHeading, lost.join(u'\n')}.join(u'\n');
}
