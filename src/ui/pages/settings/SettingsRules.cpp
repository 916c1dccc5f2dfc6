/*
 * Holds the rules behind the settings pages as functions of their arguments: tab lookups, room
 * filtering, checks on mappings and shelf ranges, result messages, postage steps, and layout and
 * number formatting. The two checks throw SettingsValidationError through refuse at the first rule
 * broken, so a caller that gets a value back knows every rule held. Postage steps add and subtract
 * decimal digits held as text, with a sign and a scale beside them. Nothing is remembered between
 * calls beyond constant tables and a pattern built once.
 */
#include "SettingsRules.h"

#include "core/AppText.h"
#include "models/TextRules.h"
#include "live/config/LiveRoomPrintConfigState.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
// platformCode returns this value and filteredRooms compares against it, so both must use the same
// text.
const QString kOther = QStringLiteral("other");

struct TabInfo {
    SettingsTab tab;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};
// The one source for a tab's raw text, title and symbol. Raw texts must stay distinct, since
// fromRawValue returns the first row that matches. The first row is also what info falls back to.
const TabInfo kTabs[] = {
    {SettingsTab::room, u"room", u"直播间配置", u"video.badge.gearshape"},
    {SettingsTab::tag, u"tag", u"标签模板", u"tag"},
    {SettingsTab::orderTag, u"orderTag", u"订单标签模板", u"tablecells"},
    {SettingsTab::commentFormat, u"commentFormat", u"弹幕格式", u"text.bubble"},
    {SettingsTab::mapping, u"mapping", u"弹幕映射", u"arrow.left.arrow.right"},
    {SettingsTab::sort, u"sort", u"理货设置", u"shippingbox"},
    {SettingsTab::blacklist, u"blacklist", u"黑名单", u"person.crop.circle.badge.xmark"},
};

// A tab with no row gets the first row instead of an error, so a new tab left out of the table
// would show the room tab's title and symbol. The reference points into the static table and stays
// valid.
const TabInfo &info(SettingsTab tab)
{
    for (const TabInfo &entry : kTabs) {
        if (entry.tab == tab)
            return entry;
    }
    return kTabs[0];
}

// Being noreturn, it ends the caller's checks on the spot, so the code after a refused condition
// can take that condition as ruled out.
[[noreturn]] void refuse(const QString &message) { throw SettingsValidationError(message); }

bool isWholeInteger(const QString &text, qint64 *value)
{
    // Admits ASCII digits with an optional sign. The pattern comes first because toLongLong by
    // itself would also put up with spaces around the number.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toLongLong(&ok);
    // False for a number too large for 64 bits, even though it passed the pattern; value should be
    // read only when this returns true.
    return ok;
}

// Signed fixed-point arithmetic on decimal texts, enough for the stepper's ±1 at any size.
struct Fixed {
    bool negative = false;
    QString digits; // no sign, no point
    int scale = 0;  // digits after the point
};

// The text "-0.50" becomes negative, digits "050", scale 2. It looks only for a leading minus and
// a point, so it relies on toString giving plain notation without an exponent. Leading zeros stay
// in and plus strips them.
Fixed fixedOf(const Decimal &value)
{
    QString text = value.toString();
    Fixed f;
    if (text.startsWith(u'-')) {
        f.negative = true;
        text.remove(0, 1);
    }
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0) {
        f.scale = int(text.size() - point - 1);
        text.remove(point, 1);
    }
    f.digits = text;
    return f;
}

// The longer text counts as the larger number, which holds only when neither has leading zeros;
// plus strips them before it calls this. At equal length, text order and number order agree.
int compareMagnitude(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

QString addMagnitudes(const QString &a, const QString &b)
{
    QString out;
    int carry = 0;
    // The carry keeps the loop going after both texts have run out: 99 + 1 writes 0, then 0, then
    // the last carry, giving 100.
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0 || j >= 0 || carry; --i, --j) {
        const int sum = (i >= 0 ? a.at(i).digitValue() : 0) + (j >= 0 ? b.at(j).digitValue() : 0) + carry;
        out.prepend(QChar(u'0' + sum % 10));
        carry = sum / 10;
    }
    return out;
}

// a - b for a >= b.
QString subtractMagnitudes(const QString &a, const QString &b)
{
    QString out;
    int borrow = 0;
    // With 10 - 5 the last digit is 0 - 5 = -5, written as 5 with a borrow, and the first is 1 - 0
    // - 1 = 0. The result is "05": leading zeros are kept, and its length is that of a.
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0; --i, --j) {
        int d = a.at(i).digitValue() - (j >= 0 ? b.at(j).digitValue() : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        out.prepend(QChar(u'0' + (d + 10) % 10));
    }
    return out;
}

QString stripZeros(QString digits)
{
    // The last digit is never removed, so "000" ends as "0" and not as an empty text.
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

// Adds 1, or -1 when negativeOne is set, and keeps the number of decimals. Equal signs add the
// magnitudes; unequal signs subtract the smaller from the larger and take the larger one's sign.
// For 0.5 - 1: "5" against "10" gives "05", negative, so -0.5.
std::optional<Decimal> plus(const Decimal &value, bool negativeOne)
{
    Fixed f = fixedOf(value);
    // One written at the value's own scale, so that the digits line up: at scale 2 it is "100",
    // and 9.95 + 1 becomes 995 + 100 = 1095, read back as 10.95.
    const QString one = QStringLiteral("1") + QString(f.scale, u'0');
    QString a = stripZeros(f.digits), b = one;
    bool negative = false;
    if (f.negative == negativeOne) {
        a = addMagnitudes(a, b);
        negative = f.negative;
    } else if (compareMagnitude(a, b) >= 0) {
        a = subtractMagnitudes(a, b);
        negative = f.negative;
    } else {
        a = subtractMagnitudes(b, a);
        negative = negativeOne;
    }
    // Pads so that at least one digit is left before the point: "5" at scale 2 becomes "005" and
    // reads 0.05.
    a = a.rightJustified(f.scale + 1, u'0');
    QString text = a.left(a.size() - f.scale);
    if (f.scale > 0)
        text += u'.' + a.right(f.scale);
    if (negative)
        text.prepend(u'-');
    return Decimal::fromText(text);
}
} // namespace

// ---- tabs ----

const QList<SettingsTab> &SettingsTabs::allCases()
{
    // The order here is the order stripTabs hands out. This list is separate from kTabs, so a new
    // tab has to be added to both.
    static const QList<SettingsTab> cases{SettingsTab::room,    SettingsTab::tag,
                                                SettingsTab::orderTag, SettingsTab::commentFormat,
                                                SettingsTab::mapping, SettingsTab::sort,
                                                SettingsTab::blacklist};
    return cases;
}

QString SettingsTabs::rawValue(SettingsTab tab) { return QString::fromUtf16(info(tab).raw); }

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString &raw)
{
    for (const TabInfo &entry : kTabs) {
        if (raw == QString::fromUtf16(entry.raw))
            return entry.tab;
    }
    // Unknown text gives no tab here, unlike info, which falls back to the first row.
    return std::nullopt;
}

QString SettingsTabs::title(SettingsTab tab) { return QString::fromUtf16(info(tab).title); }
QString SettingsTabs::symbol(SettingsTab tab) { return QString::fromUtf16(info(tab).symbol); }

QList<SettingsTab> SettingsTabs::stripTabs()
{
    QList<SettingsTab> tabs;
    for (SettingsTab tab : allCases()) {
        if (tab != SettingsTab::room && tab != SettingsTab::orderTag)
            tabs.append(tab);
    }
    return tabs;
}

// ---- rooms ----

bool SettingsRules::isPrimaryPlatform(const QString &liveType)
{
    return liveType == u"0" || liveType == u"6" || liveType == u"7";
}

// A room without a type counts as "0", so it falls under a primary platform and not under "other".
QString SettingsRules::roomType(const RoomListItem &room) { return room.liveType.value_or(QStringLiteral("0")); }

QString SettingsRules::platformCode(const RoomListItem &room)
{
    const QString type = roomType(room);
    return isPrimaryPlatform(type) ? type : kOther;
}

QList<RoomListItem> SettingsRules::filteredRooms(const QList<RoomListItem> &rooms, const QString &platform,
                                                       const QString &search)
{
    const QString query = search.trimmed().toLower();
    QList<RoomListItem> shown;
    for (const RoomListItem &room : rooms) {
        const QString type = roomType(room);
        // "other" gathers the rooms of all types that are not primary; any other platform value
        // must equal the room's type exactly.
        const bool platformMatches = platform == kOther ? !isPrimaryPlatform(type) : type == platform;
        if (!platformMatches)
            continue;
        // An empty search lets every room of the platform through. Otherwise the lower-cased text
        // must occur in the display name or the room number, and a missing number matches nothing.
        if (!query.isEmpty() && !room.displayName().toLower().contains(query) &&
            !room.roomNumber.value_or(QString()).toLower().contains(query))
            continue;
        shown.append(room);
    }
    return shown;
}

// ---- mappings ----

MappingGroup SettingsRules::mappingGroup(const CommentMappingItem &item, const QString &freshId,
                                                    bool *missingId)
{
    MappingGroup group;
    // Tells the caller that freshId was used, so it can treat the group as one that had no id. A
    // null pointer means the caller doesn't need to know.
    if (missingId)
        *missingId = !item.id.has_value();
    group.id = item.id.value_or(freshId);
    group.name = item.danmuMappingName.value_or(QString());
    if (item.danmuMappingElement) {
        try {
            group.entries = MappingGroup::entriesFromJsonText(*item.danmuMappingElement);
        } catch (const std::exception &) {
            // Element text that can't be parsed gives a group with its id and name but no entries,
            // so the exception does not reach the caller.
            group.entries.clear();
        }
    }
    return group;
}

QString SettingsRules::mappingSummary(const MappingGroup &group)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(group.entries.size(), 3); ++i)
        parts.append(group.entries.at(i).text + QStringLiteral("→") + group.entries.at(i).value);
    if (parts.isEmpty())
        return {};
    // The merchant's pairs show as written; the count is said in the language shown.
    const QString pairs = AppText::verbatim(parts.join(QStringLiteral(" · ")));
    if (group.entries.size() < 4)
        return pairs;
    // Only from the fourth pair on: the count is never one.
    return AppText::fill(QStringLiteral("{0} · … 共{1}项"), {pairs, QString::number(group.entries.size())});
}

SettingsRules::MappingDraft SettingsRules::validateMapping(const QString &name,
                                                                     const QList<MappingEntry> &entries)
{
    MappingDraft draft;
    draft.name = name.trimmed();
    for (const MappingEntry &entry : entries) {
        // The comment text is saved as the merchant sees it, as the live reads comments.
        MappingEntry trimmed{entry.id, TextRules::trimmed(TextRules::asRead(entry.text)), entry.value.trimmed()};
        // Pairs with an empty side are dropped without a message, before the checks below. A
        // half-filled row therefore neither counts as an entry nor clashes as a duplicate.
        if (!trimmed.text.isEmpty() && !trimmed.value.isEmpty())
            draft.entries.append(trimmed);
    }
    if (draft.name.isEmpty())
        refuse(QStringLiteral("请输入映射组名称"));
    if (draft.entries.isEmpty())
        refuse(QStringLiteral("至少填写一条完整映射"));
    // Compares the cleaned text without regard to case, so "A1" and "a1" in one group are refused,
    // even with different values.
    QSet<QString> seen;
    for (const MappingEntry &entry : draft.entries) {
        const QString key = entry.text.toLower();
        if (seen.contains(key))
            refuse(QStringLiteral("同一映射组内不能出现重复弹幕内容"));
        seen.insert(key);
    }
    return draft;
}

// ---- shelves ----

QList<ShelfRange> SettingsRules::validateShelfRanges(const QList<ShelfRange> &ranges)
{
    if (ranges.isEmpty())
        refuse(QStringLiteral("至少保留一个货架区间"));
    struct Accepted {
        QString code;
        qint64 start, end;
    };
    QList<Accepted> accepted;
    QSet<QString> codes;
    // Each range is checked against those accepted before it, so the message names the later range
    // first. Codes are compared trimmed and in lower case.
    for (const ShelfRange &range : ranges) {
        const QString code = range.code.trimmed();
        if (code.isEmpty())
            refuse(QStringLiteral("货架编号不能为空"));
        if (codes.contains(code.toLower()))
            refuse(AppText::fill(QStringLiteral("货架编号 {0} 重复"), {code}));
        codes.insert(code.toLower());
        qint64 start = 0, end = 0;
        if (!isWholeInteger(range.start, &start) || !isWholeInteger(range.end, &end))
            refuse(AppText::fill(QStringLiteral("货架 {0} 的区间必须是整数"), {code}));
        if (end < start)
            refuse(AppText::fill(QStringLiteral("货架 {0} 的起始值不能大于结束值"), {code}));
        for (const Accepted &earlier : accepted) {
            // Both ends belong to a range: 1 to 10 and 10 to 20 overlap, as 20 >= 1 and 10 >= 10,
            // while 11 to 20 passes, as 10 >= 11 is false. Ranges of one number, with start equal
            // to end, are allowed.
            if (end >= earlier.start && earlier.end >= start)
                refuse(AppText::fill(QStringLiteral("货架 {0} 与 {1} 的区间重叠"), {code, earlier.code}));
        }
        accepted.append({code, start, end});
    }
    // The caller gets its own ranges back as typed; the trimmed codes and parsed numbers serve the
    // checks only.
    return ranges;
}

// Filters characters, not form: "1a-2" becomes "1-2", which stays in the field and is refused by
// isWholeInteger when the ranges are validated.
QString SettingsRules::filterShelfBound(const QString &typed)
{
    QString kept;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar unit = typed.at(i);
        char32_t c = unit.unicode();
        qsizetype units = 1;
        // A character outside the basic plane takes two units; they are joined so that isNumber
        // judges the whole character, and kept or dropped together.
        if (unit.isHighSurrogate() && i + 1 < typed.size() && typed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, typed.at(i + 1));
            units = 2;
        } else if (unit.isSurrogate()) {
            continue; // half a character is no number
        }
        if (c == U'-' || QChar::isNumber(c))
            kept.append(typed.mid(i, units));
        // Steps over the second half of a pair, which would otherwise be looked at again by
        // itself.
        i += units - 1;
    }
    return kept;
}

// ---- reports ----

SettingsRules::MutationReport SettingsRules::sharedResourceReport(const QString &successMessage,
                                                                            const QString &resourceName,
                                                                            bool resourceRefreshed, bool roomRefreshed)
{
    // The first field is filled only when both refreshes worked. In the other cases the second
    // field still opens with the success message, because the change itself went through and only
    // the lists shown may be out of date.
    if (resourceRefreshed && roomRefreshed)
        return {successMessage, {}};
    if (resourceRefreshed)
        return {{}, AppText::fill(QStringLiteral("{0}，但当前直播间配置回读失败，请点击刷新重试"), {successMessage})};
    if (roomRefreshed)
        return {{}, AppText::fill(QStringLiteral("{0}，但{1}列表刷新失败，请点击刷新重试"), {successMessage, resourceName})};
    return {{},
            AppText::fill(QStringLiteral("{0}，但{1}列表和当前直播间配置刷新失败，请点击刷新重试"), {successMessage, resourceName})};
}

SettingsRules::MutationReport SettingsRules::roomSaveReport(SaveRequestOutcome outcome, bool reread,
                                                                      bool facebookWarning,
                                                                      const QString &errorDescription)
{
    switch (outcome) {
    case SaveRequestOutcome::succeeded:
        if (!reread)
            return {{}, QStringLiteral("直播间配置已保存，但最新配置回读失败，请点击刷新重试")};
        // The Facebook note replaces the usual success text but stays in the first field, as the
        // save did succeed.
        return {facebookWarning ? QStringLiteral("Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。")
                                : QStringLiteral("直播间配置已保存"),
                {}};
    // A conflict is reported in the second field even after a good reread, since the user's own
    // changes were not saved and must be confirmed again.
    case SaveRequestOutcome::conflict:
        return {{},
                reread ? QStringLiteral("直播间配置已被其他客户端更新，已刷新为最新数据，请重新确认后保存")
                       : QStringLiteral("直播间配置已被其他客户端更新，但最新数据回读失败，请点击刷新后重试")};
    case SaveRequestOutcome::failed:
        // Leaves the switch for the return below, which also ends the function for a value that
        // matches no case.
        break;
    }
    return {{}, AppText::fill(reread ? QStringLiteral("保存失败：{0}；已重新读取服务端配置")
                                     : QStringLiteral("保存失败：{0}；服务端配置回读也失败，请点击刷新重试"),
                              {errorDescription})};
}

QString SettingsRules::blackLevelDescription(qint64 level)
{
    switch (level) {
    case 1: return QStringLiteral("LV1：保守提醒，适合新账号观察风险用户。");
    case 2: return QStringLiteral("LV2：对重复异常行为进行提示。");
    case 3: return QStringLiteral("LV3：中等风险，建议在发货前复核。");
    case 4: return QStringLiteral("LV4：高风险，建议阻止自动打印。");
    // Takes in every level outside 1 to 4, so 0 and negative levels read as LV5 too.
    default: return QStringLiteral("LV5：最高风险，严格过滤命中的黑名单用户。");
    }
}

// ---- cards ----

QString SettingsRules::millimetres(double value)
{
    return LiveRoomPrintConfig::formatTemplateDimension(value);
}

QSizeF SettingsRules::tagPreviewSize(const TagLayout &layout, double previewWidth, double frameHeight)
{
    const auto geometry = LiveRoomPrintConfig::tagTemplateThumbnailGeometry(layout, previewWidth, frameHeight);
    return {geometry.labelWidth, geometry.labelHeight};
}

QString SettingsRules::tagTemplateName(const TagTemplateItem &item)
{
    return LiveRoomPrintConfig::tagTemplateDisplayName(item, QStringLiteral("未命名模板"));
}

QString SettingsRules::tagTemplateDeleteMessage(const QString &name, bool merchantsName, const TagTemplateUse &use)
{
    // Cuts by whole graphemes, so an emoji or a letter with its accents is not split. The ellipsis
    // is added only when something was cut off.
    const auto cut = [](const QString &text) {
        const qsizetype keep = TextRules::graphemePrefixLength(text, deleteQuestionNameLength);
        return keep < text.size() ? text.left(keep) + QStringLiteral("…") : text;
    };
    // Only a name the merchant gave is shortened and marked verbatim; any other name goes in as it
    // is.
    QStringList lines{AppText::fill(QStringLiteral("删除“{0}”后无法恢复，请确认是否继续。"),
                                    {merchantsName ? AppText::verbatim(cut(name)) : name})};
    if (!use.rooms.isEmpty()) {
        lines.append(QStringLiteral("以下直播间正在使用此模板，删除后请为它们另选标签模板："));
        for (const RoomListItem &room : use.rooms.mid(0, deleteQuestionRoomNames)) {
            // A room without a name or number shows the placeholder, in the merchant's language.
            const QString shown = room.isNameless() ? room.displayName() : AppText::verbatim(cut(room.displayName()));
            lines.append(AppText::fill(QStringLiteral("  • {0}"), {shown}));
        }
        // The rooms not named are summed up in one line: with a limit of 3 and 5 rooms in use, it
        // would say 2.
        if (use.rooms.size() > deleteQuestionRoomNames) {
            lines.append(AppText::fill(QStringLiteral("另有 {0} 个直播间"),
                                       {QString::number(use.rooms.size() - deleteQuestionRoomNames)}));
        }
    }
    // Without a room list the number of unchecked rooms says nothing useful, so only one of these
    // two warnings appears.
    if (!use.roomsListed)
        lines.append(QStringLiteral("未能读取直播间列表，无法确认哪些直播间在用此模板"));
    else if (use.unchecked > 0)
        lines.append(AppText::fill(QStringLiteral("{0} 个直播间未能确认是否在用此模板"), {QString::number(use.unchecked)}));
    return lines.join(u'\n');
}

// If the sum can't be turned back into a Decimal, the value stays as it was.
Decimal SettingsRules::postageUp(const Decimal &value) { return plus(value, false).value_or(value); }

Decimal SettingsRules::postageDown(const Decimal &value)
{
    // Zero and negative values come back unchanged, so stepping down never takes a value further
    // below zero.
    if (value.isNegative() || value.isZero())
        return value;
    const std::optional<Decimal> lower = plus(value, true);
    // A step that would pass zero, such as 0.5 to -0.5, ends at the default Decimal, as does one
    // whose result can't be read back.
    if (!lower || lower->isNegative())
        return Decimal();
    return *lower;
}

SettingsRules::FlowLayoutResult SettingsRules::flowLayout(const QList<QSizeF> &items, double spacing,
                                                                    std::optional<double> width)
{
    const double available = width.value_or(flowLayoutDefaultWidth);
    FlowLayoutResult result;
    double x = 0, y = 0, rowHeight = 0;
    for (const QSizeF &item : items) {
        // The x > 0 test lets an item wider than the whole row start on the current empty row and
        // not leave a blank one above it. At width 100 and spacing 8, items 60 and 40 wide wrap,
        // since 68 + 40 = 108.
        if (x > 0 && x + item.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.frames.append(QRectF(x, y, item.width(), item.height()));
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    // The width is the one offered, not the one used. The height ends at the last row without
    // spacing below it: two rows 20 high with spacing 8 give 48.
    result.size = QSizeF(available, items.isEmpty() ? 0 : y + rowHeight);
    return result;
}

QString SettingsRules::localizedDecimalText(const QString &plain, const QLocale &locale)
{
    QString digits = plain;
    // The sign comes off first so that it isn't counted as a digit in the grouping; "-123" would
    // otherwise get a separator right after the minus.
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    const qsizetype dot = digits.indexOf(u'.');
    const QString whole = dot < 0 ? digits : digits.left(dot);
    const QString fraction = dot < 0 ? QString() : digits.mid(dot + 1);
    const auto native = [&locale](const QString &ascii) {
        const QString zero = locale.zeroDigit();
        if (zero == QLatin1String("0"))
            return ascii;
        QString out;
        // Digits are found by their distance from the locale's zero: with zero at U+0660, "5"
        // becomes U+0665. Full code points are used because some scripts have their digits outside
        // the basic plane.
        const char32_t base = zero.toUcs4().value(0);
        for (const QChar c : ascii)
            out += c.isDigit() ? QString::fromUcs4(std::array<char32_t, 1>{char32_t(base + (c.unicode() - u'0'))}.data(), 1)
                               : QString(c);
        return out;
    };
    QString grouped;
    const bool group = !(locale.numberOptions() & QLocale::OmitGroupSeparator);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Groups of three are counted from the right: in "1234567" separators go before positions
        // 1 and 4, giving 1,234,567 in an English locale. The fraction is never grouped and keeps
        // its trailing zeros.
        if (group && i > 0 && (whole.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += native(whole.mid(i, 1));
    }
    QString text = (negative ? locale.negativeSign() : QString()) + grouped;
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + native(fraction);
    return text;
}
