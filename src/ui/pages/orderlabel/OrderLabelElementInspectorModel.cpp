/*
 * Turns one label element into plain values that a QML form can show, and turns each form change
 * back into a whole changed element. Setting the model or the id rebuilds the binding; until both
 * are set and the element is found, the element's values and columns read as empty and edits do
 * nothing. Writers copy the element, change the copy and hand it back through the binding. The
 * single signal valuesChanged refreshes all properties after a rebind, a layout change or a
 * language change. Text edits go through editText and keptEdit, which hold them to a length limit.
 */
#include "OrderLabelElementInspectorModel.h"

#include "OrderLabelCanvasInteraction.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cmath>

const QString OrderLabelElementInspectorModel::bareSourceTitle = QStringLiteral("订单字段");
const QString OrderLabelElementInspectorModel::sourceCaptionPattern = QStringLiteral("内容：{0}");

namespace {
// Without a default case, compilers with switch warnings can point out a kind added later; a value
// outside the list gives an empty string.
QString kindName(OrderLabelElementKind kind)
{
    switch (kind) {
    case OrderLabelElementKind::TEXT: return QStringLiteral("text");
    case OrderLabelElementKind::BARCODE: return QStringLiteral("barcode");
    case OrderLabelElementKind::QR_CODE: return QStringLiteral("qr");
    case OrderLabelElementKind::ITEM_TABLE: return QStringLiteral("table");
    case OrderLabelElementKind::LINE: return QStringLiteral("line");
    case OrderLabelElementKind::RECT: return QStringLiteral("rect");
    }
    return {};
}

QString headerTitle(OrderLabelElementKind kind)
{
    return kind == OrderLabelElementKind::TEXT ? QStringLiteral("文字 / 订单字段") : orderLabelKindTitle(kind);
}

// Halves round away from zero, so 33.5 gives 34. Shares are rounded one by one and need not add up
// to 100: three of 33.33 show as 33 each.
qint64 roundedPercent(double value) { return qint64(std::round(value)); }
} // namespace

const QList<std::pair<QString, QString>> &OrderLabelElementInspectorModel::fieldOptions()
{
    static const QList<std::pair<QString, QString>> options{{QStringLiteral("PRODUCT_NAME"), QStringLiteral("商品名称")},
                                                            {QStringLiteral("SPEC"), QStringLiteral("规格")},
                                                            {QStringLiteral("QUANTITY"), QStringLiteral("数量")}};
    return options;
}

OrderLabelElementInspectorModel::OrderLabelElementInspectorModel(QObject *parent) : QObject(parent)
{
    // Titles and captions are translated when they are read, so a language change only has to make
    // QML read them again.
    NotificationCenter::defaultCenter().observe(AppLocalization::changedNotification, this,
                                                [this](const QVariant &) { Q_EMIT valuesChanged(); });
}

void OrderLabelElementInspectorModel::setModel(OrderLabelEditorModel *model)
{
    if (m_model == model)
        return;
    // The old model must be let go first, or its layout changes would go on refreshing a form that
    // no longer shows it.
    disconnect(m_layoutConnection);
    m_model = model;
    if (model)
        m_layoutConnection = connect(model, &OrderLabelEditorModel::layoutChanged, this,
                                     &OrderLabelElementInspectorModel::valuesChanged);
    bind();
}

void OrderLabelElementInspectorModel::setElementId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    bind();
}

void OrderLabelElementInspectorModel::bind()
{
    // Cleared before the lookup, so that an id the model does not know leaves no binding to the
    // previous element.
    m_binding.reset();
    if (m_model && !m_id.isEmpty()) {
        if (const auto e = m_model->element(m_id))
            m_binding = m_model->elementBinding(m_id, *e);
    }
    // Sent even when nothing was bound, so that the form drops the old element's values. It is
    // also the notify signal for the model and id just set.
    Q_EMIT valuesChanged();
}

OrderLabelElement OrderLabelElementInspectorModel::element() const
{
    // Unbound, this gives a default element that looks like a real one, so callers that must tell
    // the two apart check m_binding first.
    return m_binding ? m_binding->get() : OrderLabelElement();
}

void OrderLabelElementInspectorModel::write(const OrderLabelElement &element)
{
    if (m_binding)
        m_binding->set(element);
}

QVariantMap OrderLabelElementInspectorModel::values() const
{
    if (!m_binding)
        return {};
    const OrderLabelElement e = element();
    // An empty optional never equals a value, so an element without a source is not literal,
    // although sourceIndex below still gives the index of STATIC for it.
    const bool literal = e.source == OrderLabelField::STATIC;
    const QString sourceTitle = e.source ? orderLabelFieldTitle(*e.source) : bareSourceTitle;
    // A default table stands in for a missing one, so the table keys always exist; hasTable tells
    // the two cases apart.
    const OrderLabelTable table = e.table.value_or(OrderLabelTable());
    const QList<OrderLabelField> fields = allOrderLabelFields();
    // Unset optional lengths show fallbacks (500, 500 and 200) that are not stored by reading
    // them. The names of editable entries must stay the same as those that set() compares against.
    return {
        {QStringLiteral("kind"), kindName(e.type)},
        {QStringLiteral("kindTitle"), headerTitle(e.type)},
        {QStringLiteral("isLiteral"), literal},
        {QStringLiteral("sourceCaption"), L10n::tr(AppText::fill(sourceCaptionPattern, {sourceTitle}))},
        {QStringLiteral("sourceIndex"), int(fields.indexOf(e.source.value_or(OrderLabelField::STATIC)))},
        {QStringLiteral("text"), e.text.value_or(QString())},
        {QStringLiteral("prefix"), e.prefix.value_or(QString())},
        {QStringLiteral("suffix"), e.suffix.value_or(QString())},
        {QStringLiteral("fontSizeUm"), e.fontSizeUm},
        {QStringLiteral("bold"), e.bold},
        {QStringLiteral("align"), e.align},
        {QStringLiteral("lineSpacingUm"), e.lineSpacingUm.value_or(500)},
        {QStringLiteral("paddingUm"), e.paddingUm.value_or(500)},
        {QStringLiteral("borderWidthUm"), e.borderWidthUm.value_or(200)},
        {QStringLiteral("hasTable"), e.table.has_value()},
        {QStringLiteral("showHeader"), table.showHeader},
        {QStringLiteral("tableFontSizeUm"), table.fontSizeUm},
        {QStringLiteral("headerFontSizeUm"), table.headerFontSizeUm},
        {QStringLiteral("tableLineSpacingUm"), table.lineSpacingUm},
        {QStringLiteral("tablePaddingUm"), table.paddingUm},
        {QStringLiteral("tableBorderWidthUm"), table.borderWidthUm},
        {QStringLiteral("xUm"), e.xUm},
        {QStringLiteral("yUm"), e.yUm},
        {QStringLiteral("widthUm"), e.widthUm},
        {QStringLiteral("heightUm"), e.heightUm},
        {QStringLiteral("heightEnabled"), e.type != OrderLabelElementKind::QR_CODE},
        {QStringLiteral("showsMirror"), e.type != OrderLabelElementKind::BARCODE && e.type != OrderLabelElementKind::QR_CODE},
        {QStringLiteral("mirror"), e.mirror},
        {QStringLiteral("rotation"), int(e.rotation)},
        {QStringLiteral("popoverHeight"), e.type == OrderLabelElementKind::ITEM_TABLE ? 500 : 390},
    };
}

QVariantList OrderLabelElementInspectorModel::columns() const
{
    QVariantList list;
    if (!m_binding)
        return list;
    const OrderLabelElement e = element();
    if (!e.table)
        return list;
    const bool adjustable = e.table->columns.size() >= 2;
    for (const OrderLabelColumn &c : e.table->columns) {
        // The exact share goes out beside its rounded text: 33.4 stays 33.4 in percentage and
        // reads "33%" in percentText.
        const double percentage = OrderLabelTableColumns::columnPercentage(e, c.field);
        list.append(QVariantMap{{QStringLiteral("field"), c.field},
                                {QStringLiteral("title"), c.title},
                                {QStringLiteral("align"), c.align},
                                {QStringLiteral("percentage"), percentage},
                                {QStringLiteral("percentText"),
                                 AppText::fill(L10n::tr(QStringLiteral("{0}%")), {QString::number(roundedPercent(percentage))})},
                                {QStringLiteral("adjustable"), adjustable}});
    }
    return list;
}

QVariantList OrderLabelElementInspectorModel::columnOptions() const
{
    QVariantList list;
    if (!m_binding)
        return list;
    const OrderLabelElement e = element();
    // A missing table counts as no columns. With one column the count is 1, so the option that is
    // on gets disabled while those that are off stay enabled.
    const qsizetype count = e.table ? e.table->columns.size() : 0;
    for (const auto &[field, title] : fieldOptions()) {
        const bool on = OrderLabelTableColumns::hasColumn(e, field);
        list.append(QVariantMap{{QStringLiteral("field"), field},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("on"), on},
                                // The last column cannot be switched off.
                                {QStringLiteral("enabled"), !(on && count < 2)}});
    }
    return list;
}

QVariantList OrderLabelElementInspectorModel::sourceOptions()
{
    QVariantList list;
    // The position in this list is the option's value. values() reports it as sourceIndex and
    // set() turns it back into a field, so all three must use the same list in the same order.
    const QList<OrderLabelField> fields = allOrderLabelFields();
    for (int i = 0; i < fields.size(); ++i)
        list.append(QVariantMap{{QStringLiteral("label"), L10n::tr(orderLabelFieldTitle(fields[i]))}, {QStringLiteral("value"), i}});
    return list;
}

void OrderLabelElementInspectorModel::set(const QString &name, const QVariant &value)
{
    if (!m_binding)
        return;
    // Whole-text changes take the same path as typing, so the limits hold here too. With the caret
    // at the end no tail is matched, and an overlong value loses its end.
    if (name == QLatin1String("text") || name == QLatin1String("prefix") || name == QLatin1String("suffix")) {
        const QString text = value.toString();
        editText(name, text, int(text.size()));
        return;
    }
    OrderLabelElement e = element();
    // Converted only in the branch that needs a length, since other names take a bool or a string.
    const auto length = [&value]() { return value.toLongLong(); };
    if (name == QLatin1String("fontSizeUm"))
        e.fontSizeUm = length();
    else if (name == QLatin1String("bold"))
        e.bold = value.toBool();
    else if (name == QLatin1String("align"))
        e.align = value.toString();
    else if (name == QLatin1String("lineSpacingUm"))
        e.lineSpacingUm = length();
    else if (name == QLatin1String("paddingUm"))
        e.paddingUm = length();
    else if (name == QLatin1String("borderWidthUm"))
        e.borderWidthUm = length();
    else if (name == QLatin1String("xUm"))
        e.xUm = length();
    else if (name == QLatin1String("yUm"))
        e.yUm = length();
    else if (name == QLatin1String("widthUm"))
        e.resizeWidth(length()); // keeps a QR code square and the table columns in proportion
    else if (name == QLatin1String("heightUm")) {
        // A QR code takes its size from the width alone; values() reports heightEnabled as false
        // for it.
        if (e.type == OrderLabelElementKind::QR_CODE)
            return;
        e.heightUm = length();
    } else if (name == QLatin1String("mirror"))
        e.mirror = value.toBool();
    else if (name == QLatin1String("rotation"))
        e.rotation = value.toLongLong();
    else if (name == QLatin1String("source")) {
        const QList<OrderLabelField> fields = allOrderLabelFields();
        const int index = value.toInt();
        // Rejects an index of -1 as well as one past the end, either of which would read outside
        // the list.
        if (index < 0 || index >= fields.size())
            return;
        e.source = fields[index];
        // Choosing an order field empties the literal text; choosing STATIC leaves the text as it
        // was.
        if (fields[index] != OrderLabelField::STATIC)
            e.text = QString();
    } else if (name.startsWith(QLatin1String("table")) || name == QLatin1String("showHeader")
               || name == QLatin1String("headerFontSizeUm")) {
        // A missing table stays missing: its fallbacks are only shown.
        if (!e.table)
            return;
        // A reference into the copy, so the changes below travel with e when it is written.
        OrderLabelTable &t = *e.table;
        if (name == QLatin1String("showHeader"))
            t.showHeader = value.toBool();
        else if (name == QLatin1String("tableFontSizeUm"))
            t.fontSizeUm = length();
        else if (name == QLatin1String("headerFontSizeUm"))
            t.headerFontSizeUm = length();
        else if (name == QLatin1String("tableLineSpacingUm"))
            t.lineSpacingUm = length();
        else if (name == QLatin1String("tablePaddingUm"))
            t.paddingUm = length();
        else if (name == QLatin1String("tableBorderWidthUm"))
            t.borderWidthUm = length();
        else
            return;
    } else
        return;
    // Reached only after a branch has assigned something; unknown names and refused values return
    // earlier and cause no write.
    write(e);
}

// Splits the new text into a kept start, the part put in and a kept end, then shortens only the
// middle. With before "abcd", after "abXYZcd", caret 5 and limit 6, the start is "ab", the end
// "cd" and the middle "XYZ". Two of its characters fit, so the result is "abXYcd" with the caret
// at 4.
OrderLabelElementInspectorModel::KeptEdit OrderLabelElementInspectorModel::keptEdit(const QString &before,
                                                                                  const QString &after, qsizetype caret,
                                                                                  qsizetype limit)
{
    // A text fits when cutting it to the limit takes nothing away, so the count is the cutting
    // function's own and not the number of UTF-16 units.
    const auto fits = [limit](const QString &text) { return orderLabelTextCut(text, limit).size() == text.size(); };
    // The clamp keeps the tail bound below from going negative or past the text.
    caret = std::clamp<qsizetype>(caret, 0, after.size());
    if (fits(after))
        return {after, caret};
    // What the edit put in lies between what it kept of the start and of the end; the end it
    // kept reaches back no further than the caret, which stands after what was put in.
    qsizetype tail = 0;
    // The caret settles which of several equal letters is new. Typing a third "a" at the end of
    // "aa" puts the caret at 3, so the tail is 0, the head is 2 and the last "a" counts as put in.
    const qsizetype maxTail = std::min(before.size(), after.size() - caret);
    while (tail < maxTail && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    qsizetype head = 0;
    // Taking the tail off keeps head and tail from claiming the same characters of the shorter
    // text.
    const qsizetype maxHead = std::min(before.size(), after.size()) - tail;
    while (head < maxHead && before.at(head) == after.at(head))
        ++head;
    // Never through the middle of a surrogate pair.
    if (head > 0 && after.at(head - 1).isHighSurrogate())
        --head;
    // An end that begins with a low surrogate has its high half in the middle part, so the low
    // half is moved there to join it.
    if (tail > 0 && after.at(after.size() - tail).isLowSurrogate())
        --tail;
    const QString start = after.left(head);
    const QString end = after.right(tail);
    const QString put = after.mid(head, after.size() - head - tail);
    if (!fits(start + end)) {
        // The text was already past the limit before this edit: cut its end, as a load would.
        const QString text = orderLabelTextCut(start + end, limit);
        // Nothing of what was put in is kept here, so the caret goes back to where the edit began,
        // or to the end of the cut text if that comes first.
        return {text, std::min(head, text.size())};
    }
    // As many whole characters of what was put in as fit beside the merchant's text.
    qsizetype low = 0;
    // Binary search for the largest count that fits. Zero is known to fit from the check above,
    // and the size in UTF-16 units serves as the upper bound. The middle is rounded up because
    // with low 2 and high 3 rounding down would give 2 again and never end.
    qsizetype high = put.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(start + orderLabelTextCut(put, middle) + end))
            low = middle;
        else
            high = middle - 1;
    }
    const QString taken = orderLabelTextCut(put, low);
    // low counts characters for the cut, while the caret is a UTF-16 position, so the loss is
    // measured in string sizes.
    const qsizetype dropped = put.size() - taken.size();
    const qsizetype putEnd = after.size() - tail;
    // The tail bound keeps the caret from lying beyond putEnd. At putEnd it moves left by what was
    // dropped; before it, it stays put unless that part was cut away, and then it stops at the end
    // of what was taken.
    const qsizetype shown = caret >= putEnd ? caret - dropped : std::min(caret, head + taken.size());
    return {start + taken + end, shown};
}

// Without a binding, or for a name that is not one of the three text fields, the caret comes back
// unchanged and nothing is written.
int OrderLabelElementInspectorModel::editText(const QString &name, const QString &text, int caret)
{
    if (!m_binding)
        return caret;
    OrderLabelElement e = element();
    // Points into the copy e, so assigning through it prepares the element for the write.
    std::optional<QString> *field = nullptr;
    qsizetype limit = orderLabelAffixLimit;
    if (name == QLatin1String("text")) {
        field = &e.text;
        limit = orderLabelTextLimit;
    } else if (name == QLatin1String("prefix"))
        field = &e.prefix;
    else if (name == QLatin1String("suffix"))
        field = &e.suffix;
    else
        return caret;
    // The stored text is what the edit is compared with; an unset one counts as empty.
    const KeptEdit kept = keptEdit(field->value_or(QString()), text, caret, limit);
    *field = kept.text;
    // Written before the signal below, so that a field reading its value again finds the kept
    // text.
    write(e);
    // Refused or cut: the field is told, so that it shows what was kept.
    if (kept.text != text)
        Q_EMIT valuesChanged();
    return int(kept.caret);
}

void OrderLabelElementInspectorModel::setColumnEnabled(const QString &field, bool enabled)
{
    if (!m_binding)
        return;
    // Only the keys listed in fieldOptions() can be switched. The title is passed on in the
    // language current at this moment.
    for (const auto &[key, title] : fieldOptions()) {
        if (key == field) {
            const OrderLabelElement e = element();
            if (!e.table)
                return;
            write(OrderLabelTableColumns::setColumn(e, field, L10n::tr(title), enabled));
            return;
        }
    }
}

void OrderLabelElementInspectorModel::setColumnPercentage(const QString &field, double percentage)
{
    if (!m_binding)
        return;
    // An empty result means there is no change to make, and then nothing is written.
    if (const auto changed = OrderLabelTableColumns::settingColumnPercentage(element(), field, percentage))
        write(*changed);
}

void OrderLabelElementInspectorModel::changeColumn(const QString &field,
                                                   const std::function<void(OrderLabelColumn &)> &change)
{
    if (!m_binding)
        return;
    OrderLabelElement e = element();
    if (!e.table)
        return;
    for (OrderLabelColumn &c : e.table->columns) {
        // Without a matching column the loop runs out and nothing is written.
        if (c.field == field) {
            change(c);
            write(e);
            return;
        }
    }
}

void OrderLabelElementInspectorModel::setColumnTitle(const QString &field, const QString &title)
{
    changeColumn(field, [&title](OrderLabelColumn &c) { c.title = title; });
}

void OrderLabelElementInspectorModel::setColumnAlign(const QString &field, const QString &align)
{
    changeColumn(field, [&align](OrderLabelColumn &c) { c.align = align; });
}

void OrderLabelElementInspectorModel::remove()
{
    // Goes to the model by id and not through the binding, so it does not depend on m_binding
    // being set.
    if (m_model)
        m_model->removeElement(m_id);
}

void OrderLabelElementInspectorModel::close()
{
    // Closes only while the model still inspects this element, so a late call cannot shut the
    // inspector of another one.
    if (m_model && m_model->inspectingElementID() == m_id)
        m_model->closeInspector();
}
