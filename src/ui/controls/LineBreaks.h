#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where a wrapping text ends its lines in Myanmar, which writes its words without spaces. Qt's own
// analysis of Myanmar syllables predates the killer (asat) and the medials, so it offers breaks
// inside syllables and a wrapping text was cut there; a break opportunity added to the text does
// not help, Qt's analysis still offers its own. So the lines are chosen here: at ICU's word
// boundaries (from its dictionary), between syllables inside a word too long for the line, as
// many words to a line as the width holds; the text as drawn gets a line break at each chosen
// place and Qt then has nothing left to break. The text a view model or catalog holds is never
// changed, and a text without Myanmar is returned as it is. UI thread only.
class LineBreaks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // `text` with a line break wherever a line drawn in `font` at `width` ends.
    Q_INVOKABLE static QString wrapped(const QString &text, const QFont &font, qreal width);
    // Whether a line of `text` may start at `position` without splitting a Myanmar syllable.
    static bool startsSyllable(QStringView text, qsizetype position);
};
