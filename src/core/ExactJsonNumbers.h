#pragma once

// Numbers of a JSON answer whose digits Qt's reader lost (it reads every number beyond 64-bit
// integers through a double), kept with their digits for the readers that promise them.
//
// Qt's reading stays the one the records get. Each number it could not hold is replaced by a
// placeholder, a not-a-number double (JSON text never yields one) whose payload points into this
// table. While a Scope of the table is active on the thread, the readers resolve placeholders:
// FlexibleDecimal, FlexibleInt and JSONValue (and through it StringListValue) read the
// digits, every other reader reads exactly the value Qt's reader made of the number.

#include "FlexibleValues.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <memory>

class ExactJsonNumbers {
public:
    // A cheap look at the number tokens of UTF-8 JSON text: false when Qt's reader holds every one
    // of them exactly (integers within 64 bits, numbers of up to 17 significant digits that a
    // double gives back). May be true for a number that proves to be held after all.
    static bool mayLoseDigits(QByteArrayView json);

    // `json`: UTF-8 JSON text; `plain`: Qt's reading of it or, with `member`, of that member of
    // the object it holds. Reads the text once more, keeping only where numbers lose digits, and
    // gives `plain` with each such number replaced by a placeholder, and the table of those
    // numbers (null, and `plain` unchanged, when there is none or the text does not read).
    static std::pair<QJsonValue, std::shared_ptr<const ExactJsonNumbers>>
    mark(QByteArrayView json, const QJsonValue &plain, const QString &member = {});

    // Makes `numbers` (may be null) the table the readers of this thread resolve, until destroyed.
    class Scope {
    public:
        explicit Scope(const ExactJsonNumbers *numbers);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        const ExactJsonNumbers *m_previous;
    };

    // The digits behind a placeholder of the table in scope; null for any other value.
    static const Decimal *digits(const QJsonValue &json);
    // Qt's own reading of a placeholder of the table in scope; any other value as it is.
    static QJsonValue plain(const QJsonValue &json);

    // The paths of a text's numbers that lose digits (made by the reader behind mark()).
    struct LostNumbers;

private:
    struct Entry {
        QJsonValue plain;
        Decimal digits;
    };
    const Entry *entry(const QJsonValue &json) const;
    QJsonValue add(const QJsonValue &plain, const Decimal &digits);
    QJsonValue markValue(const QJsonValue &plain, const LostNumbers &lost, bool *changed);

    QList<Entry> m_entries;
    quint16 m_tag = 0;
};
