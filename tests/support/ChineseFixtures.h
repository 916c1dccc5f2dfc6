#pragma once

// The names the shared fixtures write in Chinese (the back-end double's rooms, templates, batches
// and buyers, and the demo buyers of its sorting and remark data): drawn on an English page they
// are the fixture's data, not a text the application left untranslated. Product words the fixture
// also holds (element keys such as "弹幕昵称") are not listed: on screen they are the app's to translate.

#include "support/LayoutFit.h"

namespace ChineseFixtures {

inline void allowOnEnglishPages(const QStringList &ownTexts = {})
{
    static const QStringList shared{
        // tests/fixtures/backend.json
        QStringLiteral("Facebook 主页"), QStringLiteral("Shopee 店铺"), QStringLiteral("Shopee 昨日"),
        QStringLiteral("TikTok 主播间"), QStringLiteral("TikTok 今日"), QStringLiteral("TikTok 昨日"),
        QStringLiteral("买家甲"), QStringLiteral("买家乙"), QStringLiteral("买家丙"), QStringLiteral("标准标签"),
        QStringLiteral("小标签"), QStringLiteral("数字+号"), QStringLiteral("屏蔽退款"), QStringLiteral("演示商家"),
        // the doubles' sorting and remark demo buyers
        QStringLiteral("小鹿"), QStringLiteral("阿强"), QStringLiteral("橙子"), QStringLiteral("海风"), QStringLiteral("糖糖")};
    for (const QStringList *list : {&shared, &ownTexts})
        for (const QString &text : *list)
            if (!LayoutFit::fixtureTexts().contains(text))
                LayoutFit::fixtureTexts().append(text);
}

} // namespace ChineseFixtures
