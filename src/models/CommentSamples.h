#pragma once

// The words the example comments are made of. They stand for viewers' comments and are judged by
// the rule exactly as written, so they are never translated.

#include <QString>
#include <QStringList>

namespace CommentSamples {
inline const QStringList runSamples{QStringLiteral("红色款式备注"), QStringLiteral("优惠喜欢推荐"), QStringLiteral("蓝色现货可拍")};
inline const QString filler = QStringLiteral("字");
inline const QString look = QStringLiteral("看看");
inline const QString iWant = QStringLiteral("我要");
inline const QString me = QStringLiteral("我");
inline const QString thisOne = QStringLiteral("这个");
inline const QString thisPieceMe = QStringLiteral("这件我");
inline const QString anyMore = QStringLiteral("还有吗");
inline const QString thatOne = QStringLiteral("那个");
inline const QString possessive = QStringLiteral("的");
inline const QString meNot = QStringLiteral("我不");
inline const QString comma = QStringLiteral("，");
} // namespace CommentSamples
