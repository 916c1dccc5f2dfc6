/*
 * Checks how live print preferences are stored per account, corrected on load, and changed through
 * a controller. Tests write raw values into a shared UserDefaults, then read them back through
 * LivePrintPreferenceStore, whose lookup goes from account key to room key to bare key to built-in
 * default. The later tests drive LivePrintPreferencesController and use the callbacks of a
 * RoundControlDouble to see which running rounds it resets. Since all tests share one
 * UserDefaults, it is redirected to a temporary file once and emptied before each test.
 */
#include "support/RoundControlDouble.h"
#include "live/config/LivePrintPreferences.h"
#include "live/config/LivePrintPreferencesController.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_liveprefs {

namespace K = LivePrintPreferenceKeys;

namespace {
using Stored = QList<std::pair<QString, QVariant>>;
const QString kUser = u"10001"_qs;
const QString kRoom = u"room-tt"_qs;

// Builds the key under which the store keeps a preference for one account, so tests can plant or
// inspect raw values without going through load or persist. It uses the store's own static
// function, so only accountKeys pins the literal key format.
QString accountKey(const QString &base, const QString &user = kUser)
{
    return LivePrintPreferenceStore::accountPrintPreferenceKey(base, user);
}
} // namespace

// The class is declared with Q_OBJECT in a .cpp file, so the .moc include at the end must stay: Qt
// Test finds the private slots through the meta-object code it brings in.
class TestLivePrintPreferences : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first init(). The order matters because init() deletes all
    // keys, which must hit the temporary file and not the defaults used otherwise.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        UserDefaults::standard().useFileForTesting(m_dir.filePath(u"defaults.ini"_qs));
    }

    // Runs before each test function and also before each data row, so a value stored by one row
    // cannot leak into the next.
    void init()
    {
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
    }

    // User ids are trimmed before they enter the key, and an id that is empty or blank after
    // trimming shares the "anonymous" account. Without the trim, "10001\n" and "10001" would be
    // two accounts with separate settings.
    void accountKeys_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user") << u"10001"_qs << u"live.printMode:account:10001"_qs;
        QTest::newRow("trailing line break") << u"10001\n"_qs << u"live.printMode:account:10001"_qs;
        QTest::newRow("nobody") << QString() << u"live.printMode:account:anonymous"_qs;
        QTest::newRow("only spaces") << u"   "_qs << u"live.printMode:account:anonymous"_qs;
    }
    void accountKeys()
    {
        QFETCH(QString, userId);
        QFETCH(QString, expected);
        QCOMPARE(LivePrintPreferenceStore(UserDefaults::standard(), userId).accountPrintPreferenceKey(K::printMode),
                 expected);
        // Unlike the user id, the room id is not trimmed: " r1" keeps its space in the older key.
        // An empty room id gives the bare key without a colon.
        QCOMPARE(LivePrintPreferenceStore::legacyRoomPrintPreferenceKey(K::printMode, u" r1"_qs),
                 u"live.printMode: r1"_qs);
        QCOMPARE(LivePrintPreferenceStore::legacyRoomPrintPreferenceKey(K::printMode, QString()), K::printMode);
    }

    // What one stored value under the account key loads as.
    void boundsAndDefaults_data()
    {
        QTest::addColumn<QString>("baseKey");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("loaded");
        // Takes the base key, the raw stored value and the value expected after load. An invalid
        // QVariant as the stored value means that nothing is written, so the row tests the
        // default.
        auto row = [](const char *name, const QString &key, const QVariant &stored, const QVariant &loaded) {
            QTest::newRow(name) << key << stored << loaded;
        };
        // The print mode must match "auto" exactly, in case and spacing; anything else loads as
        // manual, so a damaged value never starts automatic printing. The content mode below is
        // more lenient: it is trimmed, and the older names multiply and extract map to formula and
        // single.
        row("auto", K::printMode, u"auto"_qs, u"auto"_qs);
        row("Auto is manual", K::printMode, u"Auto"_qs, u"manual"_qs);
        row("auto with space is manual", K::printMode, u"auto "_qs, u"manual"_qs);
        row("print mode default", K::printMode, QVariant(), u"manual"_qs);
        row("content original", K::manualPrintContentMode, u" original\n"_qs, u"original"_qs);
        row("content multiply", K::manualPrintContentMode, u"multiply"_qs, u"formula"_qs);
        row("content extract", K::manualPrintContentMode, u"extract"_qs, u"single"_qs);
        row("content unknown", K::manualPrintContentMode, u"bold"_qs, u"single"_qs);
        // Font sizes are held within 10 to 40. Text that is not a number ends at the lower bound
        // 10, not at the default 14, which applies only when nothing is stored.
        row("font 8", K::commentFontSize, 8.0, 10.0);
        row("font 55", K::commentFontSize, 55.0, 40.0);
        row("font text", K::commentFontSize, u"big"_qs, 10.0);
        row("font default", K::commentFontSize, QVariant(), 14.0);
        row("repeat 3", K::repeatFilterSeconds, 3, 5);
        row("repeat 0", K::repeatFilterSeconds, 0, 5);
        row("repeat 500", K::repeatFilterSeconds, 500, 500);
        row("light delay 0", K::lightPriorityDelaySeconds, 0, 1);
        row("light delay 100", K::lightPriorityDelaySeconds, 100, 60);
        row("light delay default", K::lightPriorityDelaySeconds, QVariant(), 3);
        // The nine grid window does not clamp to a nearest bound on load: 0 and -5 both fall back
        // to 30, while a small positive value such as 7 is kept.
        row("nine grid 0", K::nineGridWindowSeconds, 0, 30);
        row("nine grid -5", K::nineGridWindowSeconds, -5, 30);
        row("nine grid 7", K::nineGridWindowSeconds, 7, 7);
        row("bid 2", K::bidWaitSeconds, 2, 5);
        row("bid text number", K::bidWaitSeconds, u"12"_qs, 12);
        row("same number only default", K::repeatFilterSameNumberOnly, QVariant(), true);
        row("same number only off", K::repeatFilterSameNumberOnly, false, false);
    }
    void boundsAndDefaults()
    {
        QFETCH(QString, baseKey);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, loaded);
        if (stored.isValid())
            UserDefaults::standard().setValue(accountKey(baseKey), stored);
        const LivePrintPreferences p = LivePrintPreferenceStore(UserDefaults::standard(), kUser).load(QString());
        // Maps base keys to the loaded fields so one test body serves all rows. A row with a key
        // missing from this table would compare against an empty string and fail, so extend it
        // along with the rows.
        const QHash<QString, QVariant> fields{
            {K::printMode, p.printMode},
            {K::manualPrintContentMode, p.manualPrintContentMode},
            {K::commentFontSize, p.commentFontSize},
            {K::repeatFilterSeconds, p.repeatFilterSeconds},
            {K::lightPriorityDelaySeconds, p.lightPriorityDelaySeconds},
            {K::nineGridWindowSeconds, p.nineGridWindowSeconds},
            {K::bidWaitSeconds, p.bidWaitSeconds},
            {K::repeatFilterSameNumberOnly, p.repeatFilterSameNumberOnly},
        };
        // Comparing as text lets an int in the row match a field of another numeric type; 10.0 and
        // 10 both become "10".
        QCOMPARE(fields.value(baseKey).toString(), loaded.toString());
    }

    void defaultsWithNothingStored()
    {
        QCOMPARE(LivePrintPreferenceStore(UserDefaults::standard(), kUser).load(QString()), LivePrintPreferences());
        // A load without a room stores nothing.
        QVERIFY(UserDefaults::standard().keys().isEmpty());
    }

    // At most one special mode survives a load. Nine grid beats bid, and bid beats unique, so all
    // three stored as on load as nine grid alone.
    void specialModesAreExclusive_data()
    {
        QTest::addColumn<bool>("unique");
        QTest::addColumn<bool>("bid");
        QTest::addColumn<bool>("nineGrid");
        QTest::addColumn<QList<bool>>("expected"); // unique, bid, nine grid
        QTest::newRow("all three") << true << true << true << QList<bool>{false, false, true};
        QTest::newRow("unique and bid") << true << true << false << QList<bool>{false, true, false};
        QTest::newRow("unique and nine grid") << true << false << true << QList<bool>{false, false, true};
        QTest::newRow("unique alone") << true << false << false << QList<bool>{true, false, false};
    }
    void specialModesAreExclusive()
    {
        QFETCH(bool, unique);
        QFETCH(bool, bid);
        QFETCH(bool, nineGrid);
        QFETCH(QList<bool>, expected);
        auto &defaults = UserDefaults::standard();
        // Written straight to the defaults because the controller's setters switch the competing
        // modes off and could not leave such a conflict behind.
        defaults.setValue(accountKey(K::uniqueMode), unique);
        defaults.setValue(accountKey(K::bidMode), bid);
        defaults.setValue(accountKey(K::nineGridMode), nineGrid);
        const LivePrintPreferences p = LivePrintPreferenceStore(defaults, kUser).load(kRoom);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE((QList<bool>{p.uniqueMode, p.bidModeEnabled, p.nineGridModeEnabled}), expected);
        // With a room the corrected switches are stored.
        QCOMPARE((QList<bool>{defaults.boolValue(accountKey(K::uniqueMode)), defaults.boolValue(accountKey(K::bidMode)),
                              defaults.boolValue(accountKey(K::nineGridMode))}),
                 expected);
    }

    // Values stored under "key:room" move to the account on the first load that names the room.
    // The load without a room comes first to show that it neither finds the 9 nor writes an
    // account key; 5 is the default.
    void legacyRoomValuesAreAdopted()
    {
        auto &defaults = UserDefaults::standard();
        defaults.setValue(K::repeatFilterSeconds + u':' + kRoom, 9);
        defaults.setValue(K::printMode + u':' + kRoom, u"auto"_qs);
        const LivePrintPreferenceStore store(defaults, kUser);

        // Without the room id the room's values are not seen.
        QCOMPARE(store.load(QString()).repeatFilterSeconds, 5);
        QVERIFY(!defaults.contains(accountKey(K::repeatFilterSeconds)));

        const LivePrintPreferences p = store.load(kRoom);
        QCOMPARE(p.repeatFilterSeconds, 9);
        QCOMPARE(p.printMode, u"auto"_qs);
        QCOMPARE(defaults.value(accountKey(K::repeatFilterSeconds)).toLongLong(), 9);
        QCOMPARE(defaults.value(accountKey(K::printMode)).toString(), u"auto"_qs);
        // Every account key now exists; the older form is kept, never removed.
        for (const QString &base : K::all())
            QVERIFY2(defaults.contains(accountKey(base)), qPrintable(base));
        QVERIFY(defaults.contains(K::repeatFilterSeconds + u':' + kRoom));

        // From now on the account key decides, whichever room loads.
        defaults.setValue(K::repeatFilterSeconds + u':' + kRoom, 20);
        // The room key now says 20, yet 9 is returned, since the account key written by the
        // earlier load is looked up first. The same 9 is seen from a room that never had a value.
        QCOMPARE(store.load(kRoom).repeatFilterSeconds, 9);
        QCOMPARE(store.load(u"other"_qs).repeatFilterSeconds, 9);
    }

    // A bare key has neither room nor account, so even a load without a room reads it. Copying it
    // to the account key still waits for a load with a room.
    void bareKeyIsAdoptedByAnyLoad()
    {
        auto &defaults = UserDefaults::standard();
        defaults.setValue(K::onlyPrintFans, true);
        const LivePrintPreferenceStore store(defaults, kUser);
        QVERIFY(store.load(QString()).onlyPrintFans);
        QVERIFY(!defaults.contains(accountKey(K::onlyPrintFans)));
        QVERIFY(store.load(kRoom).onlyPrintFans);
        QVERIFY(defaults.boolValue(accountKey(K::onlyPrintFans)));
    }

    // All three forms are present with different numbers, so the result tells which one was used:
    // 8 from the account, 30 from the room, 40 from the bare key. The second account has no key of
    // its own and gets 30, which also places the room above the bare key.
    void accountKeyWinsOverOlderForms()
    {
        auto &defaults = UserDefaults::standard();
        defaults.setValue(accountKey(K::bidWaitSeconds), 8);
        defaults.setValue(K::bidWaitSeconds + u':' + kRoom, 30);
        defaults.setValue(K::bidWaitSeconds, 40);
        QCOMPARE(LivePrintPreferenceStore(defaults, kUser).load(kRoom).bidWaitSeconds, 8);
        QCOMPARE(LivePrintPreferenceStore(defaults, kUser).storedKey(K::bidWaitSeconds, kRoom), accountKey(K::bidWaitSeconds));
        // Another account sees the room's older value, not this account's.
        QCOMPARE(LivePrintPreferenceStore(defaults, u"20002"_qs).load(kRoom).bidWaitSeconds, 30);
    }

    void roundTripUnderTheAccount()
    {
        auto &defaults = UserDefaults::standard();
        // The values stay inside the load bounds and only one special mode is on; otherwise load
        // would correct them and the comparison with the original would fail.
        LivePrintPreferences p;
        p.printMode = LivePrintPreferences::automaticPrintMode;
        p.manualPrintContentMode = u"formula"_qs;
        p.manualFormulaResultEnabled = true;
        p.commentFontSize = 22.5;
        p.repeatFilterEnabled = true;
        p.repeatFilterSameNumberOnly = false;
        p.repeatFilterSeconds = 12;
        p.onlyPrintFans = true;
        p.lightPriorityModeEnabled = true;
        p.lightPriorityDelaySeconds = 9;
        p.bidModeEnabled = true;
        p.bidWaitSeconds = 15;
        p.nineGridWindowSeconds = 45;
        // The spaces around the id are deliberate: what is persisted here must be readable under
        // the plain id used below.
        const LivePrintPreferenceStore store(defaults, u" 10001 "_qs);
        store.persistPrintPreferences(p);
        // Persisting writes one key per known preference and nothing else, so no room or bare keys
        // appear.
        QCOMPARE(defaults.keys().size(), K::all().size());
        QCOMPARE(LivePrintPreferenceStore(defaults, kUser).load(QString()), p);
        // Another account does not see them.
        QCOMPARE(LivePrintPreferenceStore(defaults, u"20002"_qs).load(QString()), LivePrintPreferences());
    }

    // applyFrequencySettings works on the struct alone and raises or lowers the lengths in place:
    // 1 becomes 5 for the repeat filter and 100 becomes 60 for the light priority delay.
    void frequencyBoundsForAutomaticPrinting()
    {
        LivePrintPreferences p;
        p.repeatFilterSeconds = 1;
        p.lightPriorityDelaySeconds = 100;
        p.bidWaitSeconds = 0;
        p.nineGridWindowSeconds = 0;
        p.applyFrequencySettings();
        QCOMPARE(p.repeatFilterSeconds, 5);
        QCOMPARE(p.lightPriorityDelaySeconds, 60);
        QCOMPARE(p.bidWaitSeconds, 5);
        // Unlike a load (which gives 30), the automatic-printing bound turns 0 into 1.
        QCOMPARE(p.nineGridWindowSeconds, 1);
    }

    // Showing the page again re-selects the same room: that must not reload (and so reset the
    // repeat filter and the bid round of a running live).
    void reloadOnlyOnNewSelectionOrAccount()
    {
        LivePrintPreferencesReloadGate gate;
        gate.noteLoaded(kUser, QString()); // first activation
        // shouldLoad also records the pair it approves, so asking twice gives true and then false.
        // Call it only when a true answer will be followed by the load.
        QVERIFY(gate.shouldLoad(kUser, kRoom));
        QVERIFY(!gate.shouldLoad(kUser, kRoom));
        // The gate compares trimmed user ids, so a trailing line break does not count as an
        // account change. A different account does, even with the room unchanged.
        QVERIFY(!gate.shouldLoad(kUser + u'\n', kRoom));
        QVERIFY(gate.shouldLoad(kUser, u"room-sp"_qs));
        QVERIFY(gate.shouldLoad(u"20002"_qs, u"room-sp"_qs));
        gate.reset();
        QVERIFY(gate.shouldLoad(u"20002"_qs, u"room-sp"_qs));
    }

    // ---- the page's preferences ----

    // Showing the page again re-selects the same room: the rounds of a running live survive.
    void selectionReloadKeepsRunningRounds()
    {
        int resets = 0;
        // The controller is given a pointer to the hooks, so they are declared before it and
        // outlive it. The captured counter comes before both.
        RoundControlDouble hooks;
        hooks.clearRepeatFilter_ = [&] { ++resets; };
        LivePrintPreferencesController controller(UserDefaults::standard(), [] { return kUser; }, &hooks);
        controller.loadPrintPreferences(QString()); // first activation
        QCOMPARE(resets, 1);
        QVERIFY(controller.loadPrintPreferencesForSelection(kRoom));
        QCOMPARE(resets, 2);
        QVERIFY(!controller.loadPrintPreferencesForSelection(kRoom));
        QCOMPARE(resets, 2);
        QVERIFY(controller.loadPrintPreferencesForSelection(u"room-sp"_qs));
        // Forgetting the last load makes the same room count as new. That accounts for the fourth
        // reset: first activation, kRoom, room-sp, and room-sp again.
        controller.forgetLastLoad();
        QVERIFY(controller.loadPrintPreferencesForSelection(u"room-sp"_qs));
        QCOMPARE(resets, 4);
    }

    void switchesAreStoredAtOnce()
    {
        QStringList calls;
        bool supported = false;
        RoundControlDouble hooks;
        // Captured by reference, so changing the variable later alters the answer the controller
        // gets, as if the room had changed.
        hooks.lightPrioritySupported_ = [&] { return supported; };
        hooks.clearBidRound_ = [&] { calls.append(u"bid"_qs); };
        hooks.endNineGridRound_ = [&] { calls.append(u"nine"_qs); };
        hooks.clearLastUniqueKey_ = [&] { calls.append(u"unique"_qs); };
        hooks.releaseLightPriorityDelays_ = [&] { calls.append(u"release"_qs); };
        hooks.resetForManualPrinting_ = [&] { calls.append(u"manual"_qs); };
        auto &defaults = UserDefaults::standard();
        LivePrintPreferencesController controller(defaults, [] { return kUser; }, &hooks);

        // A room without fan badges cannot turn light priority on.
        controller.setLightPriorityModeEnabled(true);
        QVERIFY(!controller.preferences().lightPriorityModeEnabled);
        QCOMPARE(defaults.value(accountKey(K::lightPriorityMode)).toBool(), false);
        supported = true;
        controller.setLightPriorityModeEnabled(true);
        QVERIFY(defaults.value(accountKey(K::lightPriorityMode)).toBool());
        controller.setLightPriorityModeEnabled(false);
        QCOMPARE(calls.takeLast(), u"release"_qs);

        // With the setters, the mode switched on last wins and the others are stored as off. This
        // differs from load's fixed ranking: unique, switched on below, displaces bid, although
        // bid would win if both were found stored.
        controller.setNineGridModeEnabled(true);
        controller.setBidModeEnabled(true);
        QVERIFY(controller.preferences().bidModeEnabled);
        QVERIFY(!controller.preferences().nineGridModeEnabled);
        QCOMPARE(defaults.value(accountKey(K::nineGridMode)).toBool(), false);
        QCOMPARE(defaults.value(accountKey(K::bidMode)).toBool(), true);
        controller.setUniqueModeEnabled(true);
        QCOMPARE((QList<bool>{controller.preferences().uniqueMode, controller.preferences().bidModeEnabled,
                              controller.preferences().nineGridModeEnabled}),
                 (QList<bool>{true, false, false}));
        QCOMPARE(defaults.value(accountKey(K::uniqueMode)).toBool(), true);

        // Automatic printing brings the lengths into their bounds without storing them.
        controller.setPrintMode(u"auto"_qs);
        QCOMPARE(defaults.value(accountKey(K::printMode)).toString(), u"auto"_qs);
        // Upper case does not match "auto", so the mode becomes manual, the manual reset hook
        // runs, and the corrected word is stored, not the text passed in.
        controller.setPrintMode(u"AUTO"_qs);
        QCOMPARE(controller.preferences().printMode, u"manual"_qs);
        QCOMPARE(calls.takeLast(), u"manual"_qs);
        QCOMPARE(defaults.value(accountKey(K::printMode)).toString(), u"manual"_qs);
        controller.setManualPrintContentMode(u"multiply"_qs);
        QCOMPARE(defaults.value(accountKey(K::manualPrintContentMode)).toString(), u"formula"_qs);
    }

    void settingsDialogCommitsBoundedDrafts()
    {
        bool supported = false;
        qint64 bidRestart = -1;
        int repeatClears = 0;
        int releases = 0;
        RoundControlDouble hooks;
        hooks.lightPrioritySupported_ = [&] { return supported; };
        hooks.restartBidRoundIfRunning_ = [&](qint64 seconds) { bidRestart = seconds; return true; };
        hooks.clearRepeatFilter_ = [&] { ++repeatClears; };
        hooks.releaseLightPriorityDelays_ = [&] { ++releases; };
        auto &defaults = UserDefaults::standard();
        LivePrintPreferencesController controller(defaults, [] { return kUser; }, &hooks);
        // Support is on just long enough to enable light priority, then withdrawn, so the later
        // commit meets a mode the room no longer supports.
        supported = true;
        controller.setLightPriorityModeEnabled(true);
        supported = false;

        // A commit after the dialog was closed does nothing.
        controller.openSettingsDialog();
        controller.mutableDraft().commentFontSize = 80;
        controller.closeSettingsDialog();
        controller.applySettingsDialog();
        QCOMPARE(controller.preferences().commentFontSize, 14.0);

        controller.openSettingsDialog();
        // Opening builds a fresh draft from the current preferences, so the 80 left in the
        // abandoned draft is gone.
        QCOMPARE(controller.draft(), LivePrintSettingsDraft::from(controller.preferences()));
        LivePrintSettingsDraft &d = controller.mutableDraft();
        d.repeatFilterSameNumberOnly = false;
        // Switching the repeat filter on in the draft also sets same-number-only back to true,
        // overriding the false assigned just before.
        d.setRepeatFilterEnabled(true);
        QVERIFY(d.repeatFilterSameNumberOnly);
        d.setRepeatFilterEnabled(false);
        d.commentFontSize = 80;
        d.repeatFilterSeconds = 2;
        d.lightPriorityDelaySeconds = 0;
        d.bidWaitSeconds = 1;
        d.nineGridWindowSeconds = 0;
        controller.applySettingsDialog();
        const LivePrintPreferences &p = controller.preferences();
        QCOMPARE(p.commentFontSize, 40.0);
        QCOMPARE(p.repeatFilterSeconds, 5);
        QCOMPARE(p.lightPriorityDelaySeconds, 1);
        QCOMPARE(p.bidWaitSeconds, 5);
        // A commit uses the automatic-printing bound, so 0 becomes 1 here and not the 30 that a
        // load would give. Load accepts 1 as it is, which the final comparison relies on.
        QCOMPARE(p.nineGridWindowSeconds, 1);
        // The room has no fan badges now: light priority goes off and its held prints go out.
        QVERIFY(!p.lightPriorityModeEnabled);
        QCOMPARE(releases, 1);
        QCOMPARE(repeatClears, 1);
        // The restart receives the bounded wait of 5, not the 1 typed into the draft; -1 would
        // mean that the hook never ran.
        QCOMPARE(bidRestart, 5);
        // A commit also closes the dialog.
        QVERIFY(!controller.showSettingsDialog());
        for (const QString &base : K::all())
            QVERIFY2(defaults.contains(accountKey(base)), qPrintable(base));
        QCOMPARE(LivePrintPreferenceStore(defaults, kUser).load(QString()), p);
    }

private:
    // The directory is deleted with this object, so the defaults file exists for the whole run.
    QTemporaryDir m_dir;
};

NIMBREL_TEST_GUILESS_MAIN(TestLivePrintPreferences)

} // namespace tst_liveprefs

#include "tst_liveprefs.moc"
