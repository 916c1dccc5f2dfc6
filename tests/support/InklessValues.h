#pragma once

// Values that draw nothing in the label face, alone and beside text that draws: the labels print
// nothing for the first kind and the live shows the viewer's id for a name of it, so both sides
// are tested on one table.

#include <QList>
#include <QString>

namespace InklessValues {

struct Value {
    const char *name;
    QString text;
    bool drawsNothing;
};

inline QString fromScalar(char32_t c) { return QString::fromUcs4(&c, 1); }

inline QList<Value> table()
{
    QString everyTag = fromScalar(0xE0001);
    for (char32_t c = 0xE0020; c <= 0xE007F; ++c)
        everyTag += fromScalar(c);
    const QString name = QStringLiteral("\u5C0F\u660E");
    return {
        {"hangul filler", QStringLiteral("\u3164"), true},
        {"braille blank", QStringLiteral("\u2800"), true},
        {"hangul choseong filler", QStringLiteral("\u115F"), true},
        {"halfwidth hangul filler", QStringLiteral("\uFFA0"), true},
        {"zero width space", QStringLiteral("\u200B"), true},
        {"mixed with a space", QStringLiteral("\u3164 \u2800\u200B\u115F \uFFA0\u3164"), true},
        {"a filler before a name", QStringLiteral("\u3164") + name, false},
        {"interlinear anchor", QStringLiteral("\uFFF9"), true},
        {"interlinear separator", QStringLiteral("\uFFFA"), true},
        {"interlinear terminator", QStringLiteral("\uFFFB"), true},
        {"object replacement", QStringLiteral("\uFFFC"), true},
        {"byte order mark", QStringLiteral("\uFEFF"), true},
        {"emoji presentation selector", QStringLiteral("\uFE0F"), true},
        {"language tag", fromScalar(0xE0001), true},
        {"tag space", fromScalar(0xE0020), true},
        {"tag capital a", fromScalar(0xE0041), true},
        {"cancel tag", fromScalar(0xE007F), true},
        {"every tag character", everyTag, true},
        {"all of them with a space", QStringLiteral("\uFFF9\uFFFA \uFFFB\uFFFC\uFEFF\uFE0F") + everyTag, true},
        {"annotation around a name", QStringLiteral("\uFFF9") + name + QStringLiteral("\uFFFA\uFFFB"), false},
        {"object replacement after a name", name + QStringLiteral("\uFFFC"), false},
        {"byte order mark before latin", QStringLiteral("\uFEFFLily"), false},
        {"selector after a name", name + QStringLiteral("\uFE0F"), false},
        {"tags after a name", name + everyTag, false},
        {"digit between tags", fromScalar(0xE0031) + QStringLiteral("7") + fromScalar(0xE007F), false},
    };
}

} // namespace InklessValues
