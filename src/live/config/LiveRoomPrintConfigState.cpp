/*
 * Fills and queries the print configuration state of one room. A snapshot is flattened into the
 * state by applySnapshot, which parses the layout and mapping rules, resolves display names and
 * derives the flags that the card functions read later. The pickers keep pending ids apart from
 * current ones, and their cards, confirmation and save order are worked out from the selectable
 * lists on each call. No function here sends or saves anything; the caller does that and then
 * applies a new snapshot.
 */
#include "LiveRoomPrintConfigState.h"

#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "models/LiveType.h"
#include "models/ConfigurationIDList.h"
#include "models/TextRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace LiveRoomPrintConfig {
// The header's extern declarations give these constants external linkage; a namespace-scope const
// would otherwise be private to this file.
const QString notConfigured = QStringLiteral("未配置");
const QString boundTagTemplateName = QStringLiteral("已绑定标签模板");
const QString unnamedTemplateName = QStringLiteral("未命名模板");
const QString unavailableCommentFormatName = QStringLiteral("已绑定格式（暂不可用）");
const QString boundTagTemplateDeletedCopyNotice =
    QStringLiteral("此直播间绑定的标签模板已被删除；直播将按直播间保存的副本打印，请另选模板");
const QString boundTagTemplateDeletedNotice = QStringLiteral("此直播间绑定的标签模板已被删除，请另选模板");
} // namespace LiveRoomPrintConfig

// The struct's default member initializer needs this text at a point in the header where the
// constant is not yet declared, hence the static function.
QString LiveRoomPrintConfigState::notConfiguredName() { return LiveRoomPrintConfig::notConfigured; }

namespace {
// Separators for the configuration signature, one per level: group between the parts, unit between
// the entries of a list, record between the fields of a mapping and between ids. Control
// characters are used because ordinary text hardly contains them, so neighbouring fields do not
// run together.
const QChar kGroupSeparator(0x1D);
const QChar kRecordSeparator(0x1E);
const QChar kUnitSeparator(0x1F);
const QString kFacebookLiveType = LiveType::code(LiveType::facebook);

// Folds an absent value into an empty string, so the joins below need no checks of their own.
QString text(const std::optional<QString> &value) { return value.value_or(QString()); }

// A mapping value as text: strings unchanged, numbers with their written digits, anything else
// as its compact JSON.
QString mappingText(const JSONValue &value)
{
    return value.kind() == JSONValue::Kind::string ? value.string() : value.toJsonText();
}

QString mappingText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // A bare scalar is wrapped in an array to be serialized as a document, then the two brackets
    // are cut off: 12 becomes [12] and then 12 again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The rules of one element's text; none when it is not an array of objects.
QList<CommentMappingRule> rulesOfElement(const QString &element)
{
    // Both parsing paths append through this one lambda, so they trim alike. A rule whose text is
    // blank is dropped, while a rule with an empty value is kept.
    QList<CommentMappingRule> rules;
    auto add = [&rules](const QString &rawText, const QString &rawValue) {
        const QString trimmedText = TextRules::trimmed(rawText);
        if (!trimmedText.isEmpty())
            rules.append({trimmedText, TextRules::trimmed(rawValue)});
    };
    try {
        const JSONValue root = JSONValue::parse(element);
        if (root.kind() != JSONValue::Kind::array)
            return {};
        // All entries are checked before the first rule is appended, so a single non-object
        // rejects the whole element instead of leaving half of its rules.
        for (const JSONValue &entry : root.array()) {
            if (entry.kind() != JSONValue::Kind::object)
                return {};
        }
        for (const JSONValue &entry : root.array()) {
            const auto &object = entry.object();
            // The key member is consulted only when text is absent. A text that is present but
            // blank does not fall back to key, and the entry is dropped.
            auto textIt = object.constFind(QStringLiteral("text"));
            if (textIt == object.constEnd())
                textIt = object.constFind(QStringLiteral("key"));
            const auto valueIt = object.constFind(QStringLiteral("value"));
            add(textIt == object.constEnd() ? QString() : mappingText(*textIt),
                valueIt == object.constEnd() ? QString() : mappingText(*valueIt));
        }
        return rules;
    } catch (const JsonDecodeError &) {
        // Valid JSON whose number the decimal type cannot hold still reads through Qt.
    }
    QJsonParseError error;
    // Malformed text gets here as well as the oversized numbers, and the second parse rejects it
    // with no rules.
    const QJsonDocument document = QJsonDocument::fromJson(element.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    // The same all-or-nothing check as in the first path, so the outcome does not depend on which
    // parser read the element.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return {};
    for (const QJsonValue &entry : array) {
        const QJsonObject object = entry.toObject();
        const QJsonValue rawText =
            object.contains(QStringLiteral("text")) ? object.value(QStringLiteral("text")) : object.value(QStringLiteral("key"));
        const QJsonValue rawValue = object.value(QStringLiteral("value"));
        // Undefined means the member is missing and gives an empty string. A JSON null is a value
        // of its own and comes through mappingText as the word null.
        add(rawText.isUndefined() ? QString() : mappingText(rawText),
            rawValue.isUndefined() ? QString() : mappingText(rawValue));
    }
    return rules;
}

} // namespace

namespace LiveRoomPrintConfig {

// Each part keeps its position even when it is empty, so a value that moves from one field to
// another changes the text.
QString roomPrintConfigurationSignature(const RoomPrintConfigResponse &c)
{
    QStringList segments;
    for (const auto &group : c.templateJsonVos.value_or(QList<QList<TemplateRuleItem>>())) {
        for (const TemplateRuleItem &rule : group) {
            segments.append(text(rule.templateElement) + u'|' + text(rule.elementValue) + u'|' +
                            (rule.maxLength ? QString::number(*rule.maxLength) : QString()) + u'|' +
                            text(rule.numberType));
        }
    }
    QStringList mappings;
    for (const CommentMappingItem &item : c.danmuMappingVos.value_or(QList<CommentMappingItem>())) {
        mappings.append(text(item.id) + kRecordSeparator + text(item.danmuMappingName) + kRecordSeparator +
                        text(item.danmuMappingElement));
    }
    // The resolved ids go in beside the raw danmuMapping text, so a change in either one changes
    // the signature.
    const QStringList mappingIds = ConfigurationIDList::resolveCanonicalWithDerivedFallback(
        c.danmuMapping, c.danmuMappingIds.value_or(QStringList()));
    // The update time is one of the parts, so a configuration saved again with the same content
    // still counts as changed. A new field that affects printing has to be added here, or a change
    // to it goes unnoticed by a comparison of signatures.
    const QStringList parts{text(c.id),
                            text(c.updatedTime),
                            text(c.templateId),
                            text(c.templateLayout),
                            text(c.danmuTemplate),
                            c.danmuTemplateIds.join(kRecordSeparator),
                            text(c.danmuMapping),
                            mappingIds.join(kRecordSeparator),
                            segments.join(kUnitSeparator),
                            mappings.join(kUnitSeparator)};
    return parts.join(kGroupSeparator);
}

QList<CommentMappingRule> parseMappingRules(const QList<CommentMappingItem> &items)
{
    QList<CommentMappingRule> rules;
    for (const CommentMappingItem &item : items) {
        // An item without element text is skipped, and one whose text cannot be read adds nothing;
        // neither stops the items after it.
        if (item.danmuMappingElement)
            rules.append(rulesOfElement(*item.danmuMappingElement));
    }
    return rules;
}

void applyCurrentTagLayout(LiveRoomPrintConfigState &state, const std::optional<QString> &layoutText)
{
    // Size, resolution and the unreadable flag are gathered in locals first, because the layout
    // may still be replaced by the empty one. The state then gets values that all belong to the
    // same layout.
    TagLayout layout = TagLayout::parse(layoutText);
    auto width = TagLayout::wholeMillimetres(layout.tagWidth);
    auto height = TagLayout::wholeMillimetres(layout.tagHeight);
    bool unreadable = layout.isUnreadable();
    if (!width || !height) {
        // A size no label can have is an unreadable layout, not a number to convert.
        layout = TagLayout::empty();
        // The empty layout's own size has to convert, since both values are dereferenced below
        // without another check.
        width = TagLayout::wholeMillimetres(layout.tagWidth);
        height = TagLayout::wholeMillimetres(layout.tagHeight);
        unreadable = true;
    }
    state.currentTagLayout = layout;
    state.currentTagLayoutUnreadable = unreadable;
    state.printTagWidth = *width;
    state.printTagHeight = *height;
    state.printTagDPI = layout.dpi;
}

// Leaves roomId, the load error, the loading and switching flags and the pending picker selections
// alone; those are the caller's to set.
void applySnapshot(LiveRoomPrintConfigState &state, const LiveRoomPrintConfigurationSnapshot &snapshot)
{
    const RoomPrintConfigResponse &c = snapshot.configuration;
    // Points into the snapshot's own list and is used only within this call. It stays null when no
    // listed template matches, and the first match wins if an id is listed twice.
    const TagTemplateItem *bound = nullptr;
    for (const TagTemplateItem &item : snapshot.tagTemplates) {
        if (item.id == c.templateId) {
            bound = &item;
            break;
        }
    }
    QHash<QString, QString> commentFormatNames;
    for (const CommentTemplateItem &item : snapshot.danmuTemplates) {
        // The first format with a given id supplies the name, as with the templates above. Formats
        // without an id cannot be referred to and are left out.
        if (item.id && !commentFormatNames.contains(*item.id))
            commentFormatNames.insert(*item.id, item.displayName());
    }

    state.currentTagTemplateId = text(c.templateId);
    if (bound)
        state.currentTagTemplateName = tagTemplateDisplayName(*bound, unnamedTemplateName);
    else
        state.currentTagTemplateName = state.currentTagTemplateId.isEmpty() ? notConfigured : boundTagTemplateName;
    applyCurrentTagLayout(state, c.templateLayout);
    // The same layout may be written in another key order: compared as read, not as text.
    state.boundTagTemplateMissing = !bound && !state.currentTagTemplateId.isEmpty();
    // The id is tested as well as the pointer because two absent optionals compare equal: a listed
    // template without an id would match a room that has no template id.
    state.currentTagTemplateNameIsPlaceholder =
        !bound || state.currentTagTemplateId.isEmpty() || (!bound->templateName && !bound->tagTemplateName);
    // Both layouts must be present for the room's copy to count as outdated. The plain text
    // comparison comes first, so identical texts skip the two parses.
    state.roomTemplateOutdated = bound && bound->templateLayout && c.templateLayout &&
                                 *bound->templateLayout != *c.templateLayout &&
                                 TagLayout::parse(bound->templateLayout).toJson() != TagLayout::parse(c.templateLayout).toJson();
    // Does not ask whether the template is still listed or its layout readable. A room whose
    // template was deleted but whose copy remains stays true here, and boundTagTemplateNotice
    // picks its wording by that.
    state.hasRoomTemplate = c.templateLayout && !c.templateLayout->isEmpty() && !state.currentTagTemplateId.isEmpty();
    state.configRuleList = c.templateJsonVos.value_or(QList<QList<TemplateRuleItem>>());
    state.mappingRules = parseMappingRules(c.danmuMappingVos.value_or(QList<CommentMappingItem>()));
    // Built from the two lists just stored, so it has to follow both assignments; otherwise the
    // prepared rules would belong to the previous configuration.
    state.rules = LiveCommentRules(state.configRuleList, state.mappingRules);

    // The descriptions are appended one by one, so without clearing them a second snapshot would
    // add to the lines of the first. A group with the pairs a, b and c, d reads "a:b | c:d".
    state.historyRuleDescriptions.clear();
    for (const auto &group : std::as_const(state.configRuleList)) {
        QStringList pieces;
        for (const TemplateRuleItem &rule : group)
            pieces.append(text(rule.templateElement) + u':' + text(rule.elementValue));
        state.historyRuleDescriptions.append(pieces.join(QStringLiteral(" | ")));
    }
    state.historyMappingDescriptions.clear();
    for (const CommentMappingRule &rule : std::as_const(state.mappingRules))
        state.historyMappingDescriptions.append(rule.text + u':' + rule.value);

    state.availableTagTemplates = snapshot.tagTemplates;
    state.availableCommentTemplates = snapshot.danmuTemplates;
    state.currentCommentTemplateIdOrder = c.danmuTemplateIds;
    // The list keeps the bound order for saving and the set answers membership questions for the
    // cards. Both come from the same ids and have to change together.
    state.currentCommentTemplateIds = QSet<QString>(c.danmuTemplateIds.begin(), c.danmuTemplateIds.end());
    state.currentCommentTemplateNames.clear();
    // One name is appended per id, in the same order, so the two lists share their indexes. A
    // bound format missing from the account's list gets the placeholder rather than being skipped.
    for (const QString &id : std::as_const(state.currentCommentTemplateIdOrder))
        state.currentCommentTemplateNames.append(commentFormatNames.value(id, unavailableCommentFormatName));
}

// The values repeat the default initializers of the struct, such as 40 by 20 at 203, so a changed
// default has to be changed in both places. Pending selections, open pickers and switching flags
// also stay as they are.
void resetRoomPrintConfigState(LiveRoomPrintConfigState &state)
{
    state.roomId.clear();
    state.printTagWidth = 40;
    state.printTagHeight = 20;
    state.printTagDPI = 203;
    state.currentTagLayout = TagLayout::empty();
    state.currentTagLayoutUnreadable = false;
    state.roomTemplateOutdated = false;
    state.boundTagTemplateMissing = false;
    state.currentTagTemplateNameIsPlaceholder = true;
    state.currentTagTemplateName = notConfigured;
    state.currentTagTemplateId.clear();
    state.availableTagTemplates.clear();
    state.hasRoomTemplate = false;
    state.availableCommentTemplates.clear();
    state.currentCommentTemplateIds.clear();
    state.currentCommentTemplateIdOrder.clear();
    state.currentCommentTemplateNames.clear();
    state.roomPrintConfigLoadError.clear();
    state.configRuleList.clear();
    state.mappingRules.clear();
    state.rules = LiveCommentRules();
    state.historyRuleDescriptions.clear();
    state.historyMappingDescriptions.clear();
}

// ---- tag template picker ----

QList<TagTemplateItem> selectableTagTemplates(const LiveRoomPrintConfigState &state)
{
    QList<TagTemplateItem> list;
    for (const TagTemplateItem &item : state.availableTagTemplates) {
        // The other picker functions rely on this filter: they dereference the id without a check
        // of their own.
        if (item.id && !item.id->isEmpty() && item.templateLayout && !item.templateLayout->isEmpty())
            list.append(item);
    }
    return list;
}

QStringList selectableTagTemplateIds(const LiveRoomPrintConfigState &state)
{
    QStringList ids;
    for (const TagTemplateItem &item : selectableTagTemplates(state))
        ids.append(*item.id);
    return ids;
}

QString effectiveTagTemplateSelectionId(const LiveRoomPrintConfigState &state)
{
    const QStringList ids = selectableTagTemplateIds(state);
    // With a and c offered, b pending and c bound, the result is c. The check against the offered
    // ids keeps a pending choice that has left the list from being shown as selected.
    if (ids.contains(state.pendingTagTemplateId))
        return state.pendingTagTemplateId;
    if (ids.contains(state.currentTagTemplateId))
        return state.currentTagTemplateId;
    return ids.isEmpty() ? QString() : ids.first();
}

void resetPendingTagTemplateSelection(LiveRoomPrintConfigState &state)
{
    // Unlike the effective selection, this ignores any earlier pending id, so a choice that was
    // made but not confirmed is discarded.
    const QStringList ids = selectableTagTemplateIds(state);
    if (ids.contains(state.currentTagTemplateId))
        state.pendingTagTemplateId = state.currentTagTemplateId;
    else
        state.pendingTagTemplateId = ids.isEmpty() ? QString() : ids.first();
}

std::optional<TagTemplateItem> tagTemplateToConfirm(const LiveRoomPrintConfigState &state)
{
    const QList<TagTemplateItem> list = selectableTagTemplates(state);
    // Follows the same precedence as effectiveTagTemplateSelectionId, and the two must stay in
    // step so that the card shown as selected is the one that gets bound. An empty wanted id
    // matches nothing, because offered ids are not empty.
    for (const QString &wanted : {state.pendingTagTemplateId, state.currentTagTemplateId}) {
        for (const TagTemplateItem &item : list) {
            if (item.id == wanted)
                return item;
        }
    }
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

bool isFacebookRoom(const std::optional<RoomListItem> &room) { return room && room->liveType == kFacebookLiveType; }

bool facebookTemplateWarning(const LiveRoomPrintConfigState &state, const std::optional<RoomListItem> &selectedRoom)
{
    // Looks at the room's layout as parsed, without the forLiveType step that the picker cards go
    // through.
    return isFacebookRoom(selectedRoom) && state.currentTagLayout.containsCommentUsername();
}

QString tagTemplateDisplayName(const TagTemplateItem &item, const QString &fallback)
{
    if (item.templateName)
        return *item.templateName;
    if (item.tagTemplateName)
        return *item.tagTemplateName;
    return fallback;
}

QString formatTemplateDimension(double millimetres)
{
    // The tolerance absorbs floating-point noise: 40.0004 is written as 40, while 40.3 keeps its
    // decimal. A value such as 40.04 lies outside the tolerance and comes out as 40.0.
    const bool whole = std::abs(millimetres - std::round(millimetres)) < 0.001;
    return QString::number(millimetres, 'f', whole ? 0 : 1);
}

TagTemplateThumbnailGeometry tagTemplateThumbnailGeometry(const TagLayout &layout, double previewWidth,
                                                          double frameHeight)
{
    // A width below 1 counts as 1, which keeps a zero width from causing a division by zero.
    double ratio = layout.tagHeight / std::max(layout.tagWidth, 1.0);
    // A layout with no usable size draws at the narrowest ratio rather than not at all.
    ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.28, 0.78) : 0.28;
    // Eight units are taken off each dimension of the frame, and the floor of 24 keeps the label
    // visible in a very small one.
    const double availableWidth = std::max(previewWidth - 8, 24.0);
    const double availableHeight = std::max(frameHeight - 8, 24.0);
    // The label takes the full width unless its height would then exceed the frame, and the width
    // follows from the height to keep the ratio. In a 142 by 92 frame the room is 134 by 84: a
    // ratio of 0.5 gives 134 by 67, and 0.75 is held to 84 high and so 112 wide.
    const double labelHeight = std::min(availableHeight, availableWidth * ratio);
    return {std::min(availableWidth, labelHeight / ratio), labelHeight, layout.rotate == 180};
}

QList<TagTemplatePickerCard> tagTemplatePickerCards(const LiveRoomPrintConfigState &state,
                                                    const std::optional<RoomListItem> &selectedRoom)
{
    // The effective id is used rather than the raw pending one, so a card is marked selected
    // whenever at least one template is offered.
    const QString selectedId = effectiveTagTemplateSelectionId(state);
    const std::optional<QString> liveType = selectedRoom ? selectedRoom->liveType : std::nullopt;
    QList<TagTemplatePickerCard> cards;
    for (const TagTemplateItem &item : selectableTagTemplates(state)) {
        TagTemplatePickerCard card;
        card.id = *item.id;
        card.displayName = tagTemplateDisplayName(item, unnamedTemplateName);
        card.isCurrent = card.id == state.currentTagTemplateId;
        card.isSelected = card.id == selectedId;
        // The resolution, instruction type and thumbnail below are read from this adapted layout,
        // so the card describes what the selected room would get. Without a selected room no live
        // type is passed on.
        card.layout = TagLayout::parse(item.templateLayout).forLiveType(liveType);
        card.dpi = card.layout.dpi;
        card.instructionType = card.layout.instructionType.toUpper();
        // These must match the size of the card's thumbnail frame, or the label is drawn out of
        // proportion to it.
        card.thumbnail = tagTemplateThumbnailGeometry(card.layout, 142, 92);
        cards.append(card);
    }
    return cards;
}

// ---- comment format picker ----

QList<CommentTemplatePickerCard> commentTemplatePickerCards(const LiveRoomPrintConfigState &state)
{
    QList<CommentTemplatePickerCard> cards;
    for (const CommentTemplateItem &item : selectableCommentTemplates(state)) {
        CommentTemplatePickerCard card;
        card.id = *item.id;
        card.displayName = item.displayName();
        card.isCurrent = state.currentCommentTemplateIds.contains(card.id);
        // Several formats can be ticked at once, so the pending set is read directly, with no
        // fallback to a first entry as for tag templates. An empty set leaves every card unticked.
        card.isSelected = state.pendingCommentTemplateIds.contains(card.id);
        card.ruleCount = item.rules().size();
        card.preview = commentTemplatePreview(item);
        cards.append(card);
    }
    return cards;
}

QList<CommentTemplateItem> selectableCommentTemplates(const LiveRoomPrintConfigState &state)
{
    QList<CommentTemplateItem> list;
    for (const CommentTemplateItem &item : state.availableCommentTemplates) {
        // Trimming serves only this test; the id is kept as it was received, so it still matches
        // the bound ids.
        if (item.id && !TextRules::trimmed(*item.id).isEmpty())
            list.append(item);
    }
    return list;
}

QStringList selectableCommentTemplateIds(const LiveRoomPrintConfigState &state)
{
    QStringList ids;
    for (const CommentTemplateItem &item : selectableCommentTemplates(state))
        ids.append(*item.id);
    return ids;
}

QList<CommentRule> commentTemplateRules(const CommentTemplateItem &item) { return item.rules(); }

QString commentTemplatePreview(const CommentTemplateItem &item)
{
    // The rule values are joined without a separator. Rules that exist but have only empty values
    // give the same no-content text as no rules at all.
    QString joined;
    for (const CommentRule &rule : item.rules())
        joined += rule.elementValue;
    return joined.isEmpty() ? QStringLiteral("暂无规则内容") : QStringLiteral("示例：") + joined;
}

QStringList orderedCommentTemplateIdsForSave(const LiveRoomPrintConfigState &state, const QSet<QString> &ticked)
{
    // Three inputs decide the result: what is ticked, the order currently bound and the order in
    // which formats are offered. The set has no order of its own, so the other two have to supply
    // it.
    return LiveRoomCommentTemplateSelection::orderedIDsForSave(ticked, state.currentCommentTemplateIdOrder,
                                                             selectableCommentTemplateIds(state));
}

void openCommentTemplatePicker(LiveRoomPrintConfigState &state)
{
    // Copying the binding on opening throws away ticks left from an earlier, unconfirmed visit.
    state.pendingCommentTemplateIds = state.currentCommentTemplateIds;
    state.showCommentTemplatePicker = true;
}

void toggleCommentTemplate(LiveRoomPrintConfigState &state, const QString &id)
{
    // remove reports whether the id was there, so one call both unticks a ticked format and tells
    // when to tick it instead.
    if (!state.pendingCommentTemplateIds.remove(id))
        state.pendingCommentTemplateIds.insert(id);
}

CardAccessory tagTemplateCardAccessory(const LiveRoomPrintConfigState &state)
{
    // A running load or switch takes precedence, so the switch button is not offered while one is
    // under way.
    if (state.isLoadingRoomTemplate || state.isSwitchingTagTemplate)
        return CardAccessory::progress;
    if (state.hasRoomTemplate && !selectableTagTemplates(state).isEmpty())
        return CardAccessory::switchButton;
    return CardAccessory::none;
}

QString currentTagTemplateCardName(const LiveRoomPrintConfigState &state)
{
    // Goes by the id, not the stored name, for the same reason as the placeholder flag in
    // applySnapshot: a name may have been taken from a template without an id.
    return state.currentTagTemplateId.isEmpty() ? notConfigured : state.currentTagTemplateName;
}

QString boundTagTemplateNotice(const LiveRoomPrintConfigState &state)
{
    if (!state.boundTagTemplateMissing)
        return {};
    // With a copy of the layout the room can still print, so the two cases need different wording.
    return state.hasRoomTemplate ? boundTagTemplateDeletedCopyNotice : boundTagTemplateDeletedNotice;
}

QSizeF currentLabelThumbnailSize(const TagLayout &layout)
{
    // A width under 1 is treated as 1, so a zero width does not divide.
    const double ratio = layout.tagWidth >= 1 ? layout.tagHeight / layout.tagWidth : layout.tagHeight;
    // Not a number (an unreadable size) draws like the narrowest label.
    if (!(ratio >= 0.28))
        return {88, 88 * 0.28};
    // An infinite ratio also ends here and is drawn at the tallest shape, about 76.9 by 60.
    if (ratio >= 0.78)
        return {60 / 0.78, 60};
    // A 40 by 20 label has ratio 0.5 and is drawn 88 by 44. At 0.75 the height would be 66, so it
    // is held to 60 and the width shrinks to 80.
    const double height = std::min(60.0, 88 * ratio);
    return {std::min(88.0, height / ratio), height};
}

CardAccessory commentFormatCardAccessory(const LiveRoomPrintConfigState &state, bool roomSelected)
{
    if (state.isLoadingRoomTemplate || state.isSwitchingCommentTemplates)
        return CardAccessory::progress;
    // No check for offered formats is made here, unlike the tag template card, so a selected room
    // gets the button even when the account's list is empty.
    return roomSelected ? CardAccessory::switchButton : CardAccessory::none;
}

QString commentFormatSummary(const LiveRoomPrintConfigState &state, bool roomSelected)
{
    const qsizetype groups = state.configRuleList.size();
    const qsizetype mappings = state.mappingRules.size();
    // A selected room with nothing configured shows both counts as zero instead of the prompt. The
    // first count is of rule groups, not of the single rules inside them.
    if (groups == 0 && mappings == 0 && !roomSelected)
        return QStringLiteral("选择直播间后显示当前使用的弹幕规则");
    return QStringLiteral("规则 %1 组 · 映射 %2 条").arg(groups).arg(mappings);
}

} // namespace LiveRoomPrintConfig
