#pragma once

#include "live/config/LivePrintPreferencesController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class LiveRoomState;

// What the live workspace shows above the comments: the toolbar's mode switches, the manual mode
// card and the automatic summary card with the running round. Reads the preferences and the
// room's engine state; the views only lay it out.
class LiveWorkspacePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The page's LivePrintPreferencesController.
    Q_PROPERTY(QObject *preferences READ preferencesObject WRITE setPreferencesObject NOTIFY changed)
    // The page's LiveRoomState, once a live session provides one; absent, no round is running.
    Q_PROPERTY(QObject *roomState READ roomState WRITE setRoomState NOTIFY changed)
    // The selected room's live type ("0" TikTok ...).
    Q_PROPERTY(QString liveType READ liveType WRITE setLiveType NOTIFY changed)
    Q_PROPERTY(bool lightPrioritySupported READ lightPrioritySupported NOTIFY changed)
    // [{key, label, on, enabled}] of the shown mode switches, in their order.
    Q_PROPERTY(QVariantList modeChips READ modeChips NOTIFY changed)
    // The keys of the shown switches, in their order; tells only when the set itself changes, so
    // the views keep their chips (and the one under the pointer) while a value flips.
    Q_PROPERTY(QStringList modeChipKeys READ modeChipKeys NOTIFY modeChipKeysChanged)
    Q_PROPERTY(bool showsManualCard READ showsManualCard NOTIFY changed)
    Q_PROPERTY(QString manualPrintContentMode READ manualPrintContentMode NOTIFY changed)
    Q_PROPERTY(bool manualFormulaResultEnabled READ manualFormulaResultEnabled NOTIFY changed)
    Q_PROPERTY(bool showsFormulaResultControl READ showsFormulaResultControl NOTIFY changed)
    Q_PROPERTY(bool showsAutoSummary READ showsAutoSummary NOTIFY changed)
    Q_PROPERTY(QString autoKicker READ autoKicker NOTIFY changed)
    // The headline's template ("{0}" the seconds) and its seconds.
    Q_PROPERTY(QString autoHeadlineTemplate READ autoHeadlineTemplate NOTIFY changed)
    Q_PROPERTY(int autoHeadlineSeconds READ autoHeadlineSeconds NOTIFY changed)
    // The round's state line, the top bidder's name after it (plain text), and the fan-badge
    // delay suffix's seconds (-1: no suffix).
    Q_PROPERTY(QString autoDetailText READ autoDetailText NOTIFY changed)
    Q_PROPERTY(QString autoDetailName READ autoDetailName NOTIFY changed)
    Q_PROPERTY(int autoDelaySeconds READ autoDelaySeconds NOTIFY changed)
    // [{label, value}] of the two figures.
    Q_PROPERTY(QVariantList autoMetrics READ autoMetrics NOTIFY changed)
    // A live that falls behind says so: the orders waiting to print once there are
    // `printBacklogThreshold` or more (else 0) and how long the oldest has waited, in seconds, both
    // taken once a second; the line's template ("{0}" the orders, "{1}" the seconds).
    Q_PROPERTY(int printBacklogCount READ printBacklogCount NOTIFY changed)
    Q_PROPERTY(int printBacklogOldestSeconds READ printBacklogOldestSeconds NOTIFY changed)
    Q_PROPERTY(QString printBacklogTemplate READ printBacklogTemplate CONSTANT)
public:
    static constexpr int printBacklogThreshold = 10;
    static const QString printBacklogText;
    static const QString bidKicker;
    static const QString nineGridKicker;
    static const QString bidHeadline;
    static const QString nineGridHeadline;
    static const QString topBidderPrefix;
    static const QString bidRoundFinishedText;
    static const QString bidWaitingText;
    static const QString nineGridIdleText;
    static const QString nineGridRunningText;
    static const QString delaySuffixTemplate;
    static const QString topBidLabel;
    static const QString countdownLabel;
    static const QString printedLabel;

    explicit LiveWorkspacePresenter(QObject *parent = nullptr);

    LivePrintPreferencesController *preferences() const { return m_preferences; }
    void setPreferences(LivePrintPreferencesController *preferences);
    QObject *preferencesObject() const { return m_preferences.data(); }
    void setPreferencesObject(QObject *object);
    QObject *roomState() const;
    void setRoomState(QObject *state);
    QString liveType() const { return m_liveType; }
    void setLiveType(const QString &liveType);

    bool lightPrioritySupported() const;
    QVariantList modeChips() const;
    QStringList modeChipKeys() const;
    bool showsManualCard() const;
    QString manualPrintContentMode() const;
    bool manualFormulaResultEnabled() const;
    bool showsFormulaResultControl() const;
    bool showsAutoSummary() const;
    QString autoKicker() const;
    QString autoHeadlineTemplate() const;
    int autoHeadlineSeconds() const;
    QString autoDetailText() const;
    QString autoDetailName() const;
    int autoDelaySeconds() const;
    QVariantList autoMetrics() const;
    int printBacklogCount() const { return m_backlogCount; }
    int printBacklogOldestSeconds() const { return m_backlogOldestSeconds; }
    QString printBacklogTemplate() const { return printBacklogText; }
    // The line as shown before translation (diagnostics and tests); empty while hidden.
    QString printBacklogLine() const;
    // The two lines as one text each, untranslated (diagnostics and tests).
    QString autoModeHeadline() const;
    QString autoModeDetail() const;

    // A click on a switch: flips it when printing is automatic; a disabled switch does nothing.
    Q_INVOKABLE void toggleModeChip(const QString &key);
    Q_INVOKABLE void setManualPrintContentMode(const QString &mode);
    Q_INVOKABLE void setManualFormulaResultEnabled(bool enabled);

Q_SIGNALS:
    void changed();
    void modeChipKeysChanged();

private:
    bool isAutomatic() const;
    bool summarisesBid() const;
    // Tells the views of a change only when something they show differs: the live's state changes
    // several times for every comment and order, and each `changed` re-evaluates every binding on
    // the presenter (and made the switches' repeater build its chips anew).
    void refresh();
    QVariantList shownValues() const;
    // Starts or stops the backlog's one-second sampling as the waiting orders pass the threshold.
    void followBacklog();
    void sampleBacklog();

    QPointer<LivePrintPreferencesController> m_preferences;
    QPointer<LiveRoomState> m_state;
    QString m_liveType;
    QVariantList m_shown;
    QStringList m_shownChipKeys;
    // Sampled, not followed: the count changes with every order and each change would redraw.
    QTimer m_backlogClock;
    int m_backlogCount = 0;
    int m_backlogOldestSeconds = 0;
};
