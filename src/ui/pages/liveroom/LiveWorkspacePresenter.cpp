/*
 * Turns the state of a live and the stored print preferences into the texts, mode switches and
 * figures the page shows. Each source reports its changes to refresh(), which samples the print
 * backlog, reads the shown values again and signals the views only when something differs from
 * what was last published. The getters work from the current sources at every read, except for the
 * backlog line, which shows the last sample. Switches pressed in the view are written to the
 * preferences controller, and its change signal brings the new values back through refresh().
 */
#include "LiveWorkspacePresenter.h"

#include "app/Localization.h"
#include "live/LiveRoomState.h"
#include <QMetaMethod>
#include <QMetaProperty>
#include <algorithm>
#include <limits>
#include "core/AppText.h"
#include "models/LiveType.h"

// The {0} and {1} in these texts are filled by AppText::fill, in the order the values are passed,
// so a changed wording must keep its placeholders.
const QString LiveWorkspacePresenter::bidKicker = QStringLiteral("竞拍模式");
const QString LiveWorkspacePresenter::nineGridKicker = QStringLiteral("九宫格模式");
const QString LiveWorkspacePresenter::bidHeadline = QStringLiteral("{0}s 后打印本轮最高出价");
const QString LiveWorkspacePresenter::nineGridHeadline = QStringLiteral("{0}s 内相同命中弹幕只打印第一条");
const QString LiveWorkspacePresenter::topBidderPrefix = QStringLiteral("最高出价用户：");
const QString LiveWorkspacePresenter::bidRoundFinishedText = QStringLiteral("上一轮已结束，等待下一次叫价");
const QString LiveWorkspacePresenter::bidWaitingText = QStringLiteral("等待第一条有效数字叫价");
const QString LiveWorkspacePresenter::nineGridIdleText = QStringLiteral("下一条成功自动打印的内容会开启共享倒计时");
const QString LiveWorkspacePresenter::nineGridRunningText = QStringLiteral("本轮结束后所有内容同时恢复可打印");
const QString LiveWorkspacePresenter::delaySuffixTemplate = QStringLiteral("非灯牌延迟 {0} 秒打印");
const QString LiveWorkspacePresenter::topBidLabel = QStringLiteral("当前最高价");
const QString LiveWorkspacePresenter::countdownLabel = QStringLiteral("本轮倒计时");
const QString LiveWorkspacePresenter::printedLabel = QStringLiteral("本轮已打印");
const QString LiveWorkspacePresenter::printBacklogText = QStringLiteral("{0} 个订单等待打印，最早的已等待 {1} 秒");

namespace {
// Compared with the stored manual content mode, so it must match the stored spelling exactly.
const QString kFormula = QStringLiteral("formula");
const QString kNone = QStringLiteral("-");
const QString kNoCountdown = QStringLiteral("--");

// The toolbar's switches in their order; the first two only for rooms with fan badges.
struct ModeChip {
    // Names the switch towards the views; toggleModeChip() finds the entry by this same text.
    const char *key;
    QString label;
    bool needsFanBadges;
    // The member pointers let one table both read a switch and write it: the field gives its
    // stored value, the setter changes it through the controller.
    bool LivePrintPreferences::*field;
    void (LivePrintPreferencesController::*setter)(bool);
};
const ModeChip kChips[] = {
    {"onlyPrintFans", QStringLiteral("仅灯牌打印"), true, &LivePrintPreferences::onlyPrintFans,
     &LivePrintPreferencesController::setOnlyPrintFansEnabled},
    {"lightPriority", QStringLiteral("灯牌优先"), true, &LivePrintPreferences::lightPriorityModeEnabled,
     &LivePrintPreferencesController::setLightPriorityModeEnabled},
    {"unique", QStringLiteral("孤品模式"), false, &LivePrintPreferences::uniqueMode,
     &LivePrintPreferencesController::setUniqueModeEnabled},
    {"bid", QStringLiteral("竞拍模式"), false, &LivePrintPreferences::bidModeEnabled,
     &LivePrintPreferencesController::setBidModeEnabled},
    {"nineGrid", QStringLiteral("九宫格模式"), false, &LivePrintPreferences::nineGridModeEnabled,
     &LivePrintPreferencesController::setNineGridModeEnabled},
};

QVariantMap metric(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}
} // namespace

LiveWorkspacePresenter::LiveWorkspacePresenter(QObject *parent) : QObject(parent)
{
    // The waiting time grows without any signal from the live, so a clock has to renew it. The
    // sample comes before refresh(), which does not sample by itself while the clock runs.
    m_backlogClock.setInterval(1000);
    connect(&m_backlogClock, &QTimer::timeout, this, [this] {
        sampleBacklog();
        refresh();
    });
}

// Runs at every refresh and decides whether the backlog clock ticks. Without a live the count is
// taken as 0.
void LiveWorkspacePresenter::followBacklog()
{
    const int waiting = m_state ? m_state->autoQueueCount : 0;
    // Below the threshold both figures go back to zero, and a zero count is what leaves
    // printBacklogLine() empty.
    if (waiting < printBacklogThreshold) {
        m_backlogClock.stop();
        m_backlogCount = 0;
        m_backlogOldestSeconds = 0;
        return;
    }
    // Samples at once when the backlog first reaches the threshold, so the line doesn't wait a
    // second to appear. Later refreshes leave the sample to the clock, however often the engine
    // reports a change.
    if (!m_backlogClock.isActive()) {
        sampleBacklog();
        m_backlogClock.start();
    }
}

void LiveWorkspacePresenter::sampleBacklog()
{
    if (!m_state)
        return;
    m_backlogCount = m_state->autoQueueCount;
    const std::optional<QDateTime> oldest = m_state->oldestWaitingArrival();
    // An arrival 12 seconds ago gives 12; one 3 seconds ahead of this computer's clock gives -3
    // and is shown as 0. The upper bound is applied before narrowing to int, so a huge span cannot
    // overflow.
    m_backlogOldestSeconds = oldest ? int(std::clamp<qint64>(oldest->secsTo(QDateTime::currentDateTimeUtc()), 0,
                                                             std::numeric_limits<int>::max()))
                                    : 0;
}

QString LiveWorkspacePresenter::printBacklogLine() const
{
    if (m_backlogCount == 0)
        return {};
    // A sample of 8 orders with the oldest at 40 seconds reads "8 个订单等待打印，最早的已等待 40 秒".
    return AppText::fill(printBacklogText,
                         {QString::number(m_backlogCount), QString::number(m_backlogOldestSeconds)});
}

void LiveWorkspacePresenter::setPreferencesObject(QObject *object)
{
    // An object of another type casts to null, which detaches the present preferences just as
    // passing null does.
    setPreferences(qobject_cast<LivePrintPreferencesController *>(object));
}

void LiveWorkspacePresenter::setPreferences(LivePrintPreferencesController *preferences)
{
    if (m_preferences == preferences)
        return;
    // Drops the old controller's signals to this presenter only; otherwise its later changes would
    // still trigger refreshes here.
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (m_preferences)
        connect(m_preferences, &LivePrintPreferencesController::preferencesChanged, this,
                &LiveWorkspacePresenter::refresh);
    refresh();
}

QObject *LiveWorkspacePresenter::roomState() const { return m_state.data(); }

void LiveWorkspacePresenter::setRoomState(QObject *state)
{
    auto *live = qobject_cast<LiveRoomState *>(state);
    if (m_state == live)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = live;
    // Were the clock left running, followBacklog() would skip its immediate sample and the old
    // live's figures would stay until the next tick.
    m_backlogClock.stop(); // the next refresh samples the new live
    if (m_state) {
        // The one-second ticker and every round change arrive as engine changes.
        connect(m_state, &LiveRoomState::engineChanged, this, &LiveWorkspacePresenter::refresh);
        connect(m_state, &LiveRoomState::sessionChanged, this, &LiveWorkspacePresenter::refresh);
    }
    refresh();
}

void LiveWorkspacePresenter::setLiveType(const QString &liveType)
{
    if (m_liveType == liveType)
        return;
    m_liveType = liveType;
    refresh();
}

QVariantList LiveWorkspacePresenter::shownValues() const
{
    // Every property the views read (all notify through `changed`); the static meta object, since
    // one made in QML has a meta object of its own on top.
    const QMetaObject *meta = &LiveWorkspacePresenter::staticMetaObject;
    const QMetaMethod notifier = QMetaMethod::fromSignal(&LiveWorkspacePresenter::changed);
    QVariantList values;
    // Starting at the offset leaves out the properties inherited from QObject. A property added
    // later with `changed` as its notifier is compared without any edit here.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.notifySignal() == notifier)
            values.append(property.read(this));
    }
    return values;
}

void LiveWorkspacePresenter::refresh()
{
    // Must come before the values are read, so that they include the backlog as it now stands.
    followBacklog();
    QStringList keys = modeChipKeys();
    // The keys have a signal of their own because they depend only on the live type: switching a
    // mode changes values but not which switches exist.
    if (keys != m_shownChipKeys) {
        m_shownChipKeys = std::move(keys);
        Q_EMIT modeChipKeysChanged();
    }
    QVariantList values = shownValues();
    if (values == m_shown)
        return;
    // Stored before the signal goes out, so a refresh triggered by a receiver compares with the
    // new values and does not announce them again.
    m_shown = std::move(values);
    Q_EMIT changed();
}

bool LiveWorkspacePresenter::lightPrioritySupported() const
{
    return LiveType::hasFanBadges(m_liveType);
}

// The live's mode once the page has a live's state, else the merchant's stored choice.
bool LiveWorkspacePresenter::isAutomatic() const
{
    // A live's state decides even when the stored choice differs from it.
    if (m_state)
        return m_state->isAutomatic();
    return m_preferences && m_preferences->chosenPrintMode() == LivePrintMode::Automatic;
}

QVariantList LiveWorkspacePresenter::modeChips() const
{
    QVariantList list;
    const bool supported = lightPrioritySupported();
    for (const ModeChip &chip : kChips) {
        if (chip.needsFanBadges && !supported)
            continue;
        const bool on = m_preferences && m_preferences->preferences().*chip.field;
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(chip.key)},
                                {QStringLiteral("label"), chip.label},
                                {QStringLiteral("on"), on},
                                {QStringLiteral("enabled"), isAutomatic()}});
    }
    return list;
}

// Uses the same table, order and filter as modeChips(), so the key at an index belongs to the
// switch at that index. Keep the two filters alike.
QStringList LiveWorkspacePresenter::modeChipKeys() const
{
    QStringList keys;
    const bool supported = lightPrioritySupported();
    for (const ModeChip &chip : kChips)
        if (!chip.needsFanBadges || supported)
            keys.append(QString::fromLatin1(chip.key));
    return keys;
}

void LiveWorkspacePresenter::toggleModeChip(const QString &key)
{
    if (!m_preferences || !isAutomatic())
        return; // in manual printing the switches keep their values
    for (const ModeChip &chip : kChips) {
        if (key != QLatin1String(chip.key))
            continue;
        // A key whose switch is not offered for this live type is refused, so a late press cannot
        // change a hidden preference. A key missing from the table changes nothing either.
        if (chip.needsFanBadges && !lightPrioritySupported())
            return;
        // Only the preference is written here; the view follows when the controller reports the
        // change.
        const bool on = !(m_preferences->preferences().*chip.field);
        (m_preferences.data()->*chip.setter)(on);
        return;
    }
}

bool LiveWorkspacePresenter::showsManualCard() const { return m_preferences && !isAutomatic(); }

QString LiveWorkspacePresenter::manualPrintContentMode() const
{
    return m_preferences ? m_preferences->preferences().manualPrintContentMode : QStringLiteral("single");
}

bool LiveWorkspacePresenter::manualFormulaResultEnabled() const
{
    return m_preferences && m_preferences->preferences().manualFormulaResultEnabled;
}

bool LiveWorkspacePresenter::showsFormulaResultControl() const { return manualPrintContentMode() == kFormula; }

void LiveWorkspacePresenter::setManualPrintContentMode(const QString &mode)
{
    if (m_preferences)
        m_preferences->setManualPrintContentMode(mode);
}

void LiveWorkspacePresenter::setManualFormulaResultEnabled(bool enabled)
{
    if (m_preferences)
        m_preferences->setManualFormulaResultEnabled(enabled);
}

bool LiveWorkspacePresenter::showsAutoSummary() const
{
    if (!isAutomatic())
        return false;
    const LivePrintPreferences &p = m_preferences->preferences();
    // Unique mode hides the summary even with bidding or the nine grid switched on.
    return !p.uniqueMode && (p.bidModeEnabled || p.nineGridModeEnabled);
}

// Bidding is tested first throughout the summary: with both modes on, headline, detail and metrics
// all describe the bid.
bool LiveWorkspacePresenter::summarisesBid() const
{
    return m_preferences && m_preferences->preferences().bidModeEnabled;
}

QString LiveWorkspacePresenter::autoKicker() const { return summarisesBid() ? bidKicker : nineGridKicker; }

QString LiveWorkspacePresenter::autoHeadlineTemplate() const { return summarisesBid() ? bidHeadline : nineGridHeadline; }

int LiveWorkspacePresenter::autoHeadlineSeconds() const
{
    if (!m_preferences)
        return 0;
    const LivePrintPreferences &p = m_preferences->preferences();
    const qint64 seconds = summarisesBid() ? p.bidWaitSeconds : p.nineGridWindowSeconds;
    // A stored -5 shows as 0, while 10 stays 10.
    return int(std::clamp<qint64>(seconds, 0, std::numeric_limits<int>::max()));
}

QString LiveWorkspacePresenter::autoDetailText() const
{
    if (summarisesBid()) {
        if (m_state && m_state->bidRound.isRunning())
            return topBidderPrefix;
        return m_state && m_state->bidRound.isFinished() ? bidRoundFinishedText : bidWaitingText;
    }
    return m_state && m_state->nineGridRound.isRunning() ? nineGridRunningText : nineGridIdleText;
}

QString LiveWorkspacePresenter::autoDetailName() const
{
    // Empty outside a running bid round, so autoModeDetail() can append it to any detail text. A
    // running round without a top bid gives "-".
    if (!summarisesBid() || !m_state || !m_state->bidRound.isRunning())
        return {};
    const std::optional<LiveBidCandidate> top = m_state->bidRound.top();
    return top ? LiveComment::shownUserName(top->comment.user, L10n::tr) : kNone;
}

int LiveWorkspacePresenter::autoDelaySeconds() const
{
    // -1 means there is no delay to mention; 0 is a real setting and is still shown.
    if (!m_preferences || !lightPrioritySupported() || !m_preferences->preferences().lightPriorityModeEnabled)
        return -1;
    return int(std::clamp<qint64>(m_preferences->preferences().lightPriorityDelaySeconds, 0,
                                  std::numeric_limits<int>::max()));
}

QVariantList LiveWorkspacePresenter::autoMetrics() const
{
    if (summarisesBid()) {
        // The top bid is read whether or not the round is running, while the countdown falls back
        // to "--" as soon as it is not.
        const std::optional<LiveBidCandidate> top = m_state ? m_state->bidRound.top() : std::nullopt;
        const bool running = m_state && m_state->bidRound.isRunning();
        return {metric(topBidLabel, top ? top->rawAmount : kNone),
                metric(countdownLabel,
                       running ? QString::number(m_state->bidRound.countdown()) + u's' : kNoCountdown)};
    }
    const bool running = m_state && m_state->nineGridRound.isRunning();
    return {metric(countdownLabel, running ? QString::number(m_state->nineGridRound.countdown()) + u's' : kNoCountdown),
            metric(printedLabel, QString::number(m_state ? m_state->nineGridRound.printedCount() : 0))};
}

QString LiveWorkspacePresenter::autoModeHeadline() const
{
    return AppText::fill(autoHeadlineTemplate(), {QString::number(autoHeadlineSeconds())});
}

QString LiveWorkspacePresenter::autoModeDetail() const
{
    // A running bid without a top bidder and with a 5 second delay reads "最高出价用户：- · 非灯牌延迟 5 秒打印".
    QString text = autoDetailText() + autoDetailName();
    if (const int delay = autoDelaySeconds(); delay >= 0)
        text += QStringLiteral(" · ") + AppText::fill(delaySuffixTemplate, {QString::number(delay)});
    return text;
}
