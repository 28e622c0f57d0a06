/*
 * Tests how the interface chooses its language, looks up and fills its texts, and keeps its string
 * tables consistent. Before each data row a fresh settings file is handed to AppSettings, so the
 * language centers built by the tests and the tests themselves read and write the same store. Text
 * lookups through t() follow the shared center, while the table checks parse the .strings files
 * directly or ask Localization for them, then compare them with each other, with a fixed list of
 * keys and with the literals found in the application's sources. The executable has a second role:
 * started with one special argument, it prints the language derived from its environment and
 * exits, which lets a test try several environments.
 */
#include "settings/AppSettings.h"
#include "i18n/LocaleFormatting.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "i18n/StringsTable.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Lets AppLocale travel inside a QVariant, which the test data columns, QFETCH and the argument
// recorded by QSignalSpy depend on.
Q_DECLARE_METATYPE(AppLocale)

namespace {

// systemLanguage() passes this to a second run of the executable, and main() looks for it before
// starting any test.
const QString kHelperMode = u"--print-system-locale"_s;
// The settings entry under which LocalizationCenter keeps the language. The tests fill and read it
// directly, so it has to stay identical to the name the center uses.
const QString kLocaleKey = u"wex-downloader:locale"_s;

struct CatalogueKey
{
    QString key;
    // Names without their braces. As a set it ignores order and repetition, so a translation may
    // move a placeholder or use it twice.
    QSet<QString> placeholders;
};

// Every key the interface uses, with the placeholders its callers fill in.
const std::vector<CatalogueKey> &catalogue()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each entry becomes a test row that demands the key in both languages with precisely
    // these placeholders, so a placeholder added to a text has to be added here too.
    static const std::vector<CatalogueKey> keys = {
    {u"app.name"_s, {}},
    {u"db.recovered.title"_s, {}},
    {u"db.recovered.replaced"_s, {u"path"_s}},
    {u"db.recovered.inMemory"_s, {}},
    {u"db.recovered.locked"_s, {u"path"_s}},
    {u"db.recovered.readOnly"_s, {u"path"_s}},
    {u"error.invalidUrl"_s, {}},
    {u"field.clear"_s, {}},
    {u"home.audioOnly"_s, {}},
    {u"home.batchMode"_s, {}},
    {u"home.batchPlaceholder"_s, {}},
    {u"home.batchSubmit"_s, {}},
    {u"home.download"_s, {}},
    {u"home.downloadStartError"_s, {}},
    {u"home.fetchCancel"_s, {}},
    {u"home.fetchError"_s, {}},
    {u"home.fetchInfo"_s, {}},
    {u"home.fetchTimeout"_s, {}},
    {u"home.hasAudio"_s, {}},
    {u"home.noAudio"_s, {}},
    {u"home.noAudioHint"_s, {}},
    {u"home.noFormatSelected"_s, {}},
    {u"home.playlistEmpty"_s, {}},
    {u"home.playlistExpandError"_s, {}},
    {u"home.splitChapters"_s, {u"count"_s}},
    {u"home.urlPlaceholder"_s, {}},
    {u"home.ytdlpWarning"_s, {}},
    {u"library.delete"_s, {}},
    {u"library.deleteDownloadConfirmTitle"_s, {}},
    {u"library.deleteError"_s, {}},
    {u"library.deleteRecentConfirmTitle"_s, {}},
    {u"library.empty"_s, {}},
    {u"library.openError"_s, {}},
    {u"library.play"_s, {}},
    {u"library.recentClear"_s, {}},
    {u"library.recentClearConfirmTitle"_s, {}},
    {u"library.recentEmpty"_s, {}},
    {u"library.recentFetchCount"_s, {u"count"_s}},
    {u"library.recentSearchPlaceholder"_s, {}},
    {u"library.refetch"_s, {}},
    {u"library.retry"_s, {}},
    {u"library.retryError"_s, {}},
    {u"library.reveal"_s, {}},
    {u"library.status.canceled"_s, {}},
    {u"library.status.completed"_s, {}},
    {u"library.status.downloading"_s, {}},
    {u"library.status.error"_s, {}},
    {u"library.status.interruptedHint"_s, {}},
    {u"library.status.interruptedPartlySavedHint"_s, {}},
    {u"library.tabDownloads"_s, {}},
    {u"library.tabRecent"_s, {}},
    {u"menu.checkForUpdates"_s, {}},
    {u"menubar.downloads"_s, {u"count"_s}},
    {u"menubar.quit"_s, {}},
    {u"menubar.settings"_s, {}},
    {u"menubar.show"_s, {}},
    {u"nav.home"_s, {}},
    {u"nav.library"_s, {}},
    {u"nav.queue"_s, {}},
    {u"nav.settings"_s, {}},
    {u"nav.watch"_s, {}},
    {u"notification.downloadComplete.title"_s, {}},
    {u"notification.downloadError.title"_s, {}},
    {u"notification.watchedNewVideo.title"_s, {u"channel"_s}},
    {u"notification.ytdlpUpdated.body"_s, {u"version"_s}},
    {u"notification.ytdlpUpdated.title"_s, {}},
    {u"outputDir.accessDenied"_s, {u"folder"_s}},
    {u"outputDir.chooseFolder"_s, {}},
    {u"outputDir.openSystemSettings"_s, {}},
    {u"outputDir.unreachable"_s, {u"folder"_s, u"reason"_s}},
    {u"outputDir.volumeMissing"_s, {u"folder"_s}},
    {u"queue.cancel"_s, {}},
    {u"queue.empty"_s, {}},
    {u"queue.eta"_s, {u"eta"_s}},
    {u"queue.pause"_s, {}},
    {u"queue.resume"_s, {}},
    {u"queue.waiting"_s, {}},
    {u"queue.paused"_s, {}},
    {u"dialog.ok"_s, {}},
    {u"dialog.cancel"_s, {}},
    {u"home.emptyHint"_s, {}},
    {u"home.failure.notALink"_s, {}},
    {u"home.failure.unsupportedLink"_s, {}},
    {u"home.failure.networkUnreachable"_s, {}},
    {u"home.failure.videoUnavailable"_s, {}},
    {u"home.failure.loginRequired"_s, {}},
    {u"home.failure.geoRestricted"_s, {}},
    {u"home.failure.ytdlpNotStarted"_s, {}},
    {u"home.failure.other"_s, {}},
    {u"home.failure.botCheck"_s, {}},
    {u"home.failure.privateVideo"_s, {}},
    {u"home.failure.membersOnly"_s, {}},
    {u"home.failure.ageRestricted"_s, {}},
    {u"home.failure.notStartedYet"_s, {}},
    {u"home.failure.rateLimited"_s, {}},
    {u"home.failure.forbidden"_s, {}},
    {u"home.failure.formatUnavailable"_s, {}},
    {u"home.failure.noJavaScriptRuntime"_s, {}},
    {u"home.failure.ffmpegMissing"_s, {}},
    {u"home.failure.diskFull"_s, {}},
    {u"home.failure.cookiesUnreadable"_s, {}},
    {u"home.failure.action.useBrowserCookies"_s, {}},
    {u"home.failure.action.updateYtdlp"_s, {}},
    {u"home.failure.action.getJavaScriptRuntime"_s, {}},
    {u"home.failure.action.chooseAnotherFormat"_s, {}},
    {u"settings.autoUpdateChecks"_s, {}},
    {u"settings.autoUpdateChecksHint"_s, {}},
    {u"settings.browse"_s, {}},
    {u"settings.checkAppUpdateNow"_s, {}},
    {u"settings.checkYtdlpUpdate"_s, {}},
    {u"settings.clipboardSuggestions"_s, {}},
    {u"settings.clipboardSuggestionsHint"_s, {}},
    {u"settings.cookiesBrowser"_s, {}},
    {u"settings.cookiesBrowser.brave"_s, {}},
    {u"settings.cookiesBrowser.chrome"_s, {}},
    {u"settings.cookiesBrowser.edge"_s, {}},
    {u"settings.cookiesBrowser.firefox"_s, {}},
    {u"settings.cookiesBrowser.none"_s, {}},
    {u"settings.cookiesBrowser.safari"_s, {}},
    {u"settings.cookiesBrowserHint"_s, {}},
    {u"settings.cookiesFile"_s, {}},
    {u"settings.cookiesFile.choose"_s, {}},
    {u"settings.cookiesFile.clear"_s, {}},
    {u"settings.cookiesFile.none"_s, {}},
    {u"settings.cookiesFileHint"_s, {}},
    {u"settings.cookiesFileMissing"_s, {}},
    {u"settings.embedMetadata"_s, {}},
    {u"settings.embedMetadataHint"_s, {}},
    {u"settings.language"_s, {}},
    {u"settings.maxConcurrent"_s, {}},
    {u"settings.maxConcurrentHint"_s, {}},
    {u"settings.notifications"_s, {}},
    {u"settings.notificationsHint"_s, {}},
    {u"settings.openSettings"_s, {}},
    {u"settings.outputDir"_s, {}},
    {u"settings.outputFormat"_s, {}},
    {u"settings.rateLimit"_s, {}},
    {u"settings.rateLimit.unlimited"_s, {}},
    {u"settings.section.appearance"_s, {}},
    {u"settings.section.downloads"_s, {}},
    {u"settings.section.output"_s, {}},
    {u"settings.section.updates"_s, {}},
    {u"settings.section.ytdlp"_s, {}},
    {u"settings.subtitleLanguages"_s, {}},
    {u"settings.subtitleLanguagesHint"_s, {}},
    {u"settings.theme"_s, {}},
    {u"settings.theme.dark"_s, {}},
    {u"settings.theme.light"_s, {}},
    {u"settings.theme.system"_s, {}},
    {u"settings.useAria2c"_s, {}},
    {u"settings.useAria2cHint"_s, {}},
    {u"settings.ytdlpUpToDate"_s, {}},
    {u"settings.ytdlpUpdateDownloaded"_s, {u"version"_s}},
    {u"settings.ytdlpUpdateError"_s, {}},
    {u"settings.ytdlpVersion"_s, {u"version"_s}},
    {u"watch.add"_s, {}},
    {u"watch.addError"_s, {}},
    {u"watch.empty"_s, {}},
    {u"watch.enabledToggle"_s, {}},
    {u"watch.lastChecked"_s, {u"time"_s}},
    {u"watch.neverChecked"_s, {}},
    {u"watch.remove"_s, {}},
    {u"watch.removeConfirmTitle"_s, {}},
    {u"watch.removeError"_s, {}},
    {u"watch.toggleError"_s, {}},
    {u"watch.urlPlaceholder"_s, {}},
    };
    return keys;
}

// Collects the names between braces: "{folder}: {reason}" gives the set {folder, reason}, and a
// text without braces gives an empty set.
QSet<QString> placeholdersOf(const QString &text)
{
    // The name itself may not contain a brace, so in "{{path}}" only the inner pair matches and
    // the name is "path".
    static const QRegularExpression placeholder(u"\\{([^{}]*)\\}"_s);
    QSet<QString> names;
    for (auto match = placeholder.globalMatch(text); match.hasNext();)
        names.insert(match.next().captured(1));
    return names;
}

// Parses the table straight from disk, which gives access to the parser's list of problems.
StringsTable loadTable(AppLocale locale, QStringList *problems = nullptr)
{
    QFile file(Localization::tablePath(locale));
    // A file that can't be opened yields an empty table and reports no problem, so a caller has to
    // check the size to notice it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return StringsTable::parse(QString::fromUtf8(file.readAll()), problems);
}

// The keys the application's own sources look up with a literal: t(u"..."), t(u"..."_s),
// t(QStringLiteral("...")).
QMap<QString, QString> keysUsedInSources()
{
    // The word boundary keeps names that merely end in t, such as format(, from matching. White
    // space after the parenthesis may include a line break. At least one character is needed
    // between the quotes, so t(u"") is not collected, and neither is a key held in a variable or
    // put together at run time.
    static const QRegularExpression call(u"\\bt\\(\\s*(?:u|QStringLiteral\\(\\s*u?)\"([^\"]+)\""_s);
    QMap<QString, QString> used; // key -> first file using it
    // REELHOLD_SOURCE_DIR must be a string literal supplied by the build, as it is joined to
    // "/app" at compile time. The search goes down into subfolders.
    QDirIterator files(QStringLiteral(REELHOLD_SOURCE_DIR "/app"), {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(source); match.hasNext();)
            used.insert(match.next().captured(1), file.fileName());
    }
    return used;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test itself: it supplies the rows for the slot of the same name without the
// ending, so the two have to be renamed together.
class TestLocalization final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each row of a test, not just once per test function.
    void init();
    // Called after each row, also when the row has failed and returned early.
    void cleanup();

    void rawValues_data();
    void rawValues();
    void systemLanguage_data();
    void systemLanguage();

    void initialLanguage_data();
    void initialLanguage();
    void assignmentStoresAndSignalsOnlyChanges();
    void switchingLanguageChangesTexts();
    void datesInTheChosenLanguage_data();
    void datesInTheChosenLanguage();

    void unknownKey();
    void placeholders_data();
    void placeholders();
    void placeholdersThroughT();

    void tablesAreClean_data();
    void tablesAreClean();
    void tablesMatch();
    void catalogueKeys_data();
    void catalogueKeys();
    void sourcesUseKnownKeys();

    void stringsFormat_data();
    void stringsFormat();

private:
    // Declared before m_store so that it is destroyed after it: a QSettings writes pending changes
    // when it goes, and its folder should still exist then.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The same object that AppSettings is given, so the tests see what the application code writes
    // without going through the disk.
    std::shared_ptr<QSettings> m_store;
};

// Gives each row an empty store in its own folder, so a language stored by one row can't decide
// the next, and the user's real settings stay untouched. The shared LocalizationCenter is not
// reset here, which is why the tests that use it set its language first.
void TestLocalization::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
    AppSettings::setStore(m_store);
}

void TestLocalization::cleanup()
{
    // AppSettings gets another store before m_store is released, so that the test's QSettings can
    // be destroyed, and write its changes, while the folder still exists. Removing the folder
    // comes last for the same reason.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"unused.ini"_s), QSettings::IniFormat));
    m_store.reset();
    m_dir.reset();
}

// Only the exact raw values are accepted: a different case, a trailing blank or a region suffix
// makes the text unknown.
void TestLocalization::rawValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed"); // raw value of the result, empty for none

    QTest::newRow("en") << u"en"_s << u"en"_s;
    QTest::newRow("vi") << u"vi"_s << u"vi"_s;
    QTest::newRow("upper case") << u"VI"_s << QString();
    QTest::newRow("with a blank") << u"vi "_s << QString();
    QTest::newRow("region") << u"vi_VN"_s << QString();
    QTest::newRow("fr") << u"fr"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLocalization::rawValues()
{
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    const std::optional<AppLocale> locale = appLocaleFromRawValue(text);
    // "No result" is turned into an empty string so that one comparison covers both outcomes: "vi"
    // becomes AppLocale::vi and then "vi" again, while "VI" gives no locale and compares as empty.
    QCOMPARE(locale ? appLocaleRawValue(*locale) : QString(), parsed);
    if (locale)
        QCOMPARE(appLocaleTableFolder(*locale), parsed + u".lproj"_s);
}

// An empty variable name stands for an environment with no language variable at all. Languages
// without a table, such as German, and the C locale are expected to end up as English.
void TestLocalization::systemLanguage_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("LC_ALL Vietnamese") << u"LC_ALL"_s << u"vi_VN.UTF-8"_s << u"vi"_s;
    QTest::newRow("LANG Vietnamese") << u"LANG"_s << u"vi_VN"_s << u"vi"_s;
    QTest::newRow("German") << u"LC_ALL"_s << u"de_DE.UTF-8"_s << u"en"_s;
    QTest::newRow("English") << u"LANG"_s << u"en_GB.UTF-8"_s << u"en"_s;
    QTest::newRow("C") << u"LC_ALL"_s << u"C"_s << u"en"_s;
    QTest::newRow("none set") << QString() << QString() << u"en"_s;
}

void TestLocalization::systemLanguage()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    // The system language is read once per process, so each case gets a process of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the machine have to go first, because some outrank others: with
    // LC_ALL=C left in place, the row that sets LANG to vi_VN would still be answered in English.
    for (const QString &name : {u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LC_NUMERIC"_s, u"LANG"_s, u"LANGUAGE"_s})
        environment.remove(name);
    if (!variable.isEmpty())
        environment.insert(variable, value);
    QProcess helper;
    helper.setProcessEnvironment(environment);
    // The spy is connected before the process starts so that the end can't be missed. If the
    // helper can't be started, finished is not emitted and the wait below fails after its 30
    // seconds.
    QSignalSpy finished(&helper, &QProcess::finished);
    // Runs this same executable, which in this mode prints one raw value and a line break. The
    // trimming below removes the break.
    helper.start(QCoreApplication::applicationFilePath(), {kHelperMode});
    QVERIFY(finished.wait(30000));
    QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), expected);

    // The mapping takes the language as a parameter, so it can be checked in this process. A value
    // that names no particular language falls back to English.
    QCOMPARE(appLocaleForSystemLanguage(QLocale::Vietnamese), AppLocale::vi);
    QCOMPARE(appLocaleForSystemLanguage(QLocale::AnyLanguage), AppLocale::en);
}

// The stored value is a QVariant so that a row can express "nothing stored" as an invalid one and
// can also store something that isn't a string. A stored value counts only if it is exactly a
// known raw value. In the other rows the system default wins.
void TestLocalization::initialLanguage_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<AppLocale>("systemDefault");
    QTest::addColumn<AppLocale>("expected");

    QTest::newRow("nothing stored, Vietnamese system") << QVariant() << AppLocale::vi << AppLocale::vi;
    QTest::newRow("nothing stored, English system") << QVariant() << AppLocale::en << AppLocale::en;
    QTest::newRow("fr stored, Vietnamese system") << QVariant(u"fr"_s) << AppLocale::vi << AppLocale::vi;
    QTest::newRow("fr stored, English system") << QVariant(u"fr"_s) << AppLocale::en << AppLocale::en;
    QTest::newRow("VI stored") << QVariant(u"VI"_s) << AppLocale::en << AppLocale::en;
    QTest::newRow("vi stored, English system") << QVariant(u"vi"_s) << AppLocale::en << AppLocale::vi;
    QTest::newRow("en stored, Vietnamese system") << QVariant(u"en"_s) << AppLocale::vi << AppLocale::en;
    // The list is not taken as a choice even though its first entry is "vi", so the default
    // applies.
    QTest::newRow("a list stored") << QVariant(QStringList {u"vi"_s, u"en"_s}) << AppLocale::en << AppLocale::en;
}

void TestLocalization::initialLanguage()
{
    QFETCH(QVariant, stored);
    QFETCH(AppLocale, systemDefault);
    QFETCH(AppLocale, expected);
    // The store has to be filled before the center is created, because the language is checked
    // straight after construction.
    if (stored.isValid())
        m_store->setValue(kLocaleKey, stored);

    // A center of its own rather than the shared one, so each row goes through the constructor
    // with its own default.
    const LocalizationCenter center(systemDefault);
    QCOMPARE(center.locale(), expected);
    // The starting language is not a choice of the user's: nothing is written.
    QCOMPARE(m_store->contains(kLocaleKey), stored.isValid());
    // An unusable value such as "fr" also stays as it was: it is neither removed nor replaced by
    // the default.
    QCOMPARE(m_store->value(kLocaleKey), stored);
}

void TestLocalization::assignmentStoresAndSignalsOnlyChanges()
{
    // The store is empty here, so English comes from the argument alone and the first assignment
    // below assigns the language already in use.
    LocalizationCenter center(AppLocale::en);
    QSignalSpy changed(&center, &LocalizationCenter::localeChanged);

    center.setLocale(AppLocale::en);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->value(kLocaleKey).toString(), u"en"_s); // stored although unchanged

    center.setLocale(AppLocale::vi);
    QCOMPARE(changed.count(), 1);
    // takeFirst() also removes the recorded signal, so the count is back to 0 for the check
    // further down.
    QCOMPARE(changed.takeFirst().at(0).value<AppLocale>(), AppLocale::vi);
    QCOMPARE(center.locale(), AppLocale::vi);

    // The entry is removed behind the center's back. The center still holds Vietnamese, so
    // assigning it again must send no signal, yet the entry must return: writing does not depend
    // on a change.
    m_store->remove(kLocaleKey);
    center.setLocale(AppLocale::vi);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->value(kLocaleKey).toString(), u"vi"_s);

    // Persisted: a later launch starts in the chosen language whatever the system says.
    QCOMPARE(LocalizationCenter(AppLocale::en).locale(), AppLocale::vi);
}

void TestLocalization::switchingLanguageChangesTexts()
{
    // t() takes no language, it follows the shared center, so a separate center would not affect
    // the texts here.
    LocalizationCenter &center = LocalizationCenter::shared();
    center.setLocale(AppLocale::en);
    // Created after the language is set to English, so a change made by that call isn't counted.
    QSignalSpy changed(&center, &LocalizationCenter::localeChanged);
    QString seenInSignal;
    // As the context of the connection below it ends that connection when it is destroyed. It is
    // declared after seenInSignal and so goes first, also when a failed comparison returns early.
    // Without it the shared center would later call a lambda that refers to a dead local variable.
    const QObject screen; // stands for a view that redraws on the signal
    // The lambda runs inside setLocale(), on the same thread, so what it stores is the text
    // available at the very moment of the signal.
    connect(&center, &LocalizationCenter::localeChanged, &screen, [&] { seenInSignal = t(u"nav.queue"); });

    QCOMPARE(t(u"nav.queue"), u"Queue"_s);
    QCOMPARE(t(u"home.splitChapters", {{u"count", u"4"}}), u"Split into chapters (4)"_s);

    center.setLocale(AppLocale::vi);
    QCOMPARE(changed.count(), 1);
    // Whoever redraws on the signal already gets the new language.
    QCOMPARE(seenInSignal, u"Hàng đợi"_s);
    QCOMPARE(t(u"nav.queue"), u"Hàng đợi"_s);
    QCOMPARE(t(u"home.splitChapters", {{u"count", u"4"}}), u"Chia theo chương (4)"_s);

    // Assigning the current language again sends nothing, so the count stays at 1 until English
    // returns.
    center.setLocale(AppLocale::vi);
    QCOMPARE(changed.count(), 1);
    center.setLocale(AppLocale::en);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(t(u"nav.queue"), u"Queue"_s);
}

void TestLocalization::datesInTheChosenLanguage_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("expected");
    // The machine's own language is neither (the tests run in the C locale), so a date written
    // in the system's way would show up here.
    QTest::newRow("vi") << AppLocale::vi << u"13 thg 12, 2026 15:04"_s;
    // On an English system a date in the system's format could look the same as the expected one,
    // so the row would prove nothing. The C locale reports its own language rather than English,
    // so the row is present there.
    if (QLocale::system().language() != QLocale::English)
        QTest::newRow("en") << AppLocale::en << u"Dec 13, 2026 3:04 PM"_s;
}

void TestLocalization::datesInTheChosenLanguage()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, expected);
    // Local time, so the expected texts hold in whatever time zone the tests run.
    const QDateTime moment(QDate(2026, 12, 13), QTime(15, 4));
    // Passed as UTC on purpose: the result has to be converted back to local time. At UTC+7 the
    // value handed over reads 08:04, and the text must still say 15:04.
    QCOMPARE(LocaleFormatting::abbreviatedDateTime(moment.toUTC(), locale), expected);

    LocalizationCenter center(AppLocale::en);
    center.setLocale(locale);
    QCOMPARE(LocaleFormatting::abbreviatedDateTime(moment, center.locale()), expected);
}

void TestLocalization::unknownKey()
{
    // Both languages are tried, since a key absent from the tables must come back as itself
    // whichever one is active.
    for (const AppLocale locale : {AppLocale::en, AppLocale::vi}) {
        LocalizationCenter::shared().setLocale(locale);
        QCOMPARE(t(u"no.such.key"), u"no.such.key"_s);
        QCOMPARE(t(u""), QString());
        // The key stands in for its text, placeholders included.
        QCOMPARE(t(u"missing {count} key", {{u"count", u"3"}}), u"missing 3 key"_s);
    }
}

void TestLocalization::placeholders_data()
{
    QTest::addColumn<QString>("text");
    // Names and values alternate in one flat list, which placeholders() turns back into pairs.
    QTest::addColumn<QStringList>("arguments"); // name, value, name, value, ...
    QTest::addColumn<QString>("expected");

    QTest::newRow("present") << u"Moved to {path}."_s << QStringList {u"path"_s, u"/tmp"_s} << u"Moved to /tmp."_s;
    QTest::newRow("missing keeps braces") << u"Moved to {path}."_s << QStringList() << u"Moved to {path}."_s;
    QTest::newRow("other argument only") << u"Moved to {path}."_s << QStringList {u"count"_s, u"2"_s}
                                         << u"Moved to {path}."_s;
    QTest::newRow("used twice") << u"{path} and {path}"_s << QStringList {u"path"_s, u"/tmp"_s}
                                << u"/tmp and /tmp"_s;
    QTest::newRow("two names") << u"{folder}: {reason}"_s
                               << QStringList {u"folder"_s, u"~/Movies"_s, u"reason"_s, u"Not a directory"_s}
                               << u"~/Movies: Not a directory"_s;
    // Each placeholder is decided on its own: the one with a value is filled, the other keeps its
    // braces.
    QTest::newRow("one of two present") << u"{folder}: {reason}"_s << QStringList {u"reason"_s, u"gone"_s}
                                        << u"{folder}: gone"_s;
    QTest::newRow("adjacent") << u"{a}{b}"_s << QStringList {u"a"_s, u"1"_s, u"b"_s, u"2"_s} << u"12"_s;
    QTest::newRow("case-sensitive") << u"{Path} {path}"_s << QStringList {u"path"_s, u"x"_s} << u"{Path} x"_s;
    // The name is compared as written, so " path" with its blank is not "path".
    QTest::newRow("blank inside braces") << u"{ path}"_s << QStringList {u"path"_s, u"x"_s} << u"{ path}"_s;
    // Only the inner "{path}" is a placeholder. It becomes "x" and the outer braces stay, giving
    // "{x}".
    QTest::newRow("doubled braces") << u"{{path}}"_s << QStringList {u"path"_s, u"x"_s} << u"{x}"_s;
    QTest::newRow("unclosed") << u"{path"_s << QStringList {u"path"_s, u"x"_s} << u"{path"_s;
    // An empty value is not the same as a missing one: the placeholder disappears instead of
    // keeping its braces.
    QTest::newRow("empty value") << u"a{path}b"_s << QStringList {u"path"_s, QString()} << u"ab"_s;
    // A filled-in value is final. Scanning it again would let a file name that contains braces be
    // changed, or replace "{path}" by itself without end.
    QTest::newRow("value is not scanned again") << u"{path}!"_s << QStringList {u"path"_s, u"{path}"_s}
                                                << u"{path}!"_s;
    QTest::newRow("value with braces") << u"{eta} left"_s << QStringList {u"eta"_s, u"{x}"_s} << u"{x} left"_s;
    QTest::newRow("Vietnamese text") << u"Đã cập nhật yt-dlp lên phiên bản {version}."_s
                                     << QStringList {u"version"_s, u"2024.08.06"_s}
                                     << u"Đã cập nhật yt-dlp lên phiên bản 2024.08.06."_s;
    QTest::newRow("no braces") << u"Queue"_s << QStringList {u"path"_s, u"x"_s} << u"Queue"_s;
}

void TestLocalization::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    std::vector<Localization::Argument> list;
    // Takes two entries at a time, and the i + 1 bound stops before a name without a value. The
    // pairs are made from entries of `arguments`, which stays alive and unchanged for as long as
    // `list` is used.
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2)
        list.push_back({arguments.at(i), arguments.at(i + 1)});
    QCOMPARE(Localization::fill(text, list), expected);

    // The same pairs as a hash, the other form t() accepts. A hash has no fixed order, so a row's
    // expected text can't depend on the order in which its arguments are applied.
    QHash<QString, QString> map;
    for (const Localization::Argument &argument : list)
        map.insert(argument.name.toString(), argument.value.toString());
    // Unknown keys are their own text, so `t` can be given any text as its key.
    LocalizationCenter::shared().setLocale(AppLocale::en);
    QCOMPARE(t(text, map), expected);
}

void TestLocalization::placeholdersThroughT()
{
    LocalizationCenter::shared().setLocale(AppLocale::en);
    // Uses texts from the real table, but checks only that the value appears and no opening brace
    // is left, so rewording a text doesn't break the test.
    const QString replaced = t(u"db.recovered.replaced", {{u"path", u"/tmp"}});
    QVERIFY2(replaced.contains(u"/tmp"_s) && !replaced.contains(u'{'), qPrintable(replaced));
    // Without arguments the placeholder has to stay visible in the text rather than vanish.
    const QString kept = t(u"db.recovered.replaced");
    QVERIFY2(kept.contains(u"{path}"_s), qPrintable(kept));

    const QString filled = t(u"outputDir.unreachable",
                             QHash<QString, QString> {{u"folder"_s, u"~/Movies"_s}, {u"reason"_s, u"Not a directory"_s}});
    QVERIFY2(filled.contains(u"~/Movies"_s) && filled.contains(u"Not a directory"_s) && !filled.contains(u'{'),
             qPrintable(filled));
}

void TestLocalization::tablesAreClean_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::newRow("en") << AppLocale::en;
    QTest::newRow("vi") << AppLocale::vi;
}

void TestLocalization::tablesAreClean()
{
    QFETCH(AppLocale, locale);
    QStringList problems;
    // Loaded directly rather than through Localization::table() in order to see what the parser
    // complained about.
    const StringsTable table = loadTable(locale, &problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // A missing file gives an empty table without problems, so the check above alone would let it
    // pass.
    QVERIFY(table.size() > 0);
    QCOMPARE(Localization::table(locale).keys(), table.keys()); // the application reads the same file

    for (const QString &key : table.keys()) {
        // The key was taken from the same table, so find() returns an entry and can be
        // dereferenced.
        const QString text = *table.find(key);
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
        QVERIFY2(text == text.trimmed(), qPrintable(key));
        // Decomposed diacritics render badly in some fonts and break search.
        QVERIFY2(text == text.normalized(QString::NormalizationForm_C), qPrintable(key));
    }
}

void TestLocalization::tablesMatch()
{
    const StringsTable english = loadTable(AppLocale::en);
    const StringsTable vietnamese = loadTable(AppLocale::vi);
    QStringList englishKeys = english.keys();
    QStringList vietnameseKeys = vietnamese.keys();
    // The two files may list their entries in different orders, and the list comparison below
    // would treat that as a difference.
    englishKeys.sort();
    vietnameseKeys.sort();
    // A failed comparison returns from the test, so beyond this point each English key is known to
    // exist in the Vietnamese table and both lookups in the loop can be dereferenced.
    QCOMPARE(vietnameseKeys, englishKeys);

    // Texts that are the same in every language; anything else the same in both is untranslated.
    const QSet<QString> sameEverywhere = {
        u"app.name"_s,
        u"settings.cookiesBrowser.brave"_s,
        u"settings.cookiesBrowser.chrome"_s,
        u"settings.cookiesBrowser.edge"_s,
        u"settings.cookiesBrowser.firefox"_s,
        u"settings.cookiesBrowser.safari"_s,
        // Each language is named in its own words, whatever the screen's language.
        u"settings.language.en"_s,
        u"settings.language.vi"_s,
        u"settings.section.ytdlp"_s,
    };
    for (const QString &key : englishKeys) {
        const QString englishText = *english.find(key);
        const QString vietnameseText = *vietnamese.find(key);
        QVERIFY2(placeholdersOf(englishText) == placeholdersOf(vietnameseText), qPrintable(key));
        // Works in both directions: a key outside the set must differ between the languages, and a
        // key in the set must not. A new text that is rightly identical in both therefore needs an
        // entry above.
        QVERIFY2((englishText == vietnameseText) == sameEverywhere.contains(key), qPrintable(key));
    }
}

void TestLocalization::catalogueKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("placeholders");
    // One row per key, named after it, so a failure points at the key. The set is copied into a
    // QStringList, a type Qt's test columns know already. Its order is arbitrary, so
    // catalogueKeys() turns it back into a set before comparing.
    for (const CatalogueKey &entry : catalogue())
        QTest::newRow(qPrintable(entry.key)) << entry.key << QStringList(entry.placeholders.cbegin(), entry.placeholders.cend());
}

void TestLocalization::catalogueKeys()
{
    QFETCH(QString, key);
    QFETCH(QStringList, placeholders);
    const QSet<QString> expected(placeholders.cbegin(), placeholders.cend());
    for (const AppLocale locale : {AppLocale::en, AppLocale::vi}) {
        // Goes through the application's own lookup instead of loadTable(), so the check covers
        // the table the interface really uses.
        const QString *text = Localization::table(locale).find(key);
        // The row already names the key, so the message only has to add the language.
        QVERIFY2(text, qPrintable(appLocaleRawValue(locale)));
        // Equality catches both directions: a placeholder that no caller fills and one that a
        // translation has dropped. For "outputDir.unreachable" the set must be {folder, reason}.
        QCOMPARE(placeholdersOf(*text), expected);
    }
}

void TestLocalization::sourcesUseKnownKeys()
{
    const QMap<QString, QString> used = keysUsedInSources();
    for (auto use = used.cbegin(); use != used.cend(); ++use) {
        // The three values are put into the message by a single arg() call, so a percent sign in a
        // key or a path is not taken for another marker.
        for (const AppLocale locale : {AppLocale::en, AppLocale::vi})
            QVERIFY2(Localization::table(locale).find(use.key()),
                     qPrintable(u"%1 (used in %2) is missing from the %3 table"_s.arg(use.key(), use.value(),
                                                                                     appLocaleRawValue(locale))));
    }
    // With no keys found, the loop above has checked nothing. That is only reported, not treated
    // as a failure.
    if (used.isEmpty())
        qInfo("no literal key lookups in the application's sources yet");
}

// Expected entries are listed as alternating keys and texts. The rows separate two kinds of
// trouble: some are noted while the entry is kept, others end the parsing with what was read
// before them.
void TestLocalization::stringsFormat_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("entries"); // key, text, key, text, ...
    QTest::addColumn<int>("problemCount");

    // The raw string form lets quotes and backslashes reach the parser exactly as they would stand
    // in a file.
    QTest::newRow("plain") << uR"("a" = "A"; "b"="B";)"_s << QStringList {u"a"_s, u"A"_s, u"b"_s, u"B"_s} << 0;
    // Quoted pairs inside comments must not become entries, and a comment may stand between the
    // equals sign and the text.
    QTest::newRow("comments") << u"/* head\n \"x\" = \"no\"; */\n// \"y\" = \"no\";\n\"a\" = /* in */ \"A\"; // tail"_s
                              << QStringList {u"a"_s, u"A"_s} << 0;
    QTest::newRow("escapes") << uR"("q" = "say \"hi\"\\ \n\ttab \u00e9\U1EA1 it\'s";)"_s
                             << QStringList {u"q"_s, u"say \"hi\"\\ \n\ttab \u00e9\u1ea1 it's"_s} << 0;
    QTest::newRow("unicode as written") << u"\"nav.queue\" = \"Hàng đợi\";"_s
                                        << QStringList {u"nav.queue"_s, u"Hàng đợi"_s} << 0;
    QTest::newRow("byte order mark") << u"\ufeff\"a\" = \"A\";"_s << QStringList {u"a"_s, u"A"_s} << 0;
    QTest::newRow("empty text") << uR"("a" = "";)"_s << QStringList {u"a"_s, QString()} << 0;
    QTest::newRow("duplicate: later wins") << uR"("a" = "1"; "a" = "2";)"_s << QStringList {u"a"_s, u"2"_s} << 1;
    // The backslash is dropped and the "q" stays. The entry survives, with one problem noted.
    QTest::newRow("unknown escape kept") << uR"("a" = "\q";)"_s << QStringList {u"a"_s, u"q"_s} << 1;
    // "b" is lost because its entry is never completed, and "c" is not reached. Only one problem
    // is reported, since parsing stops there instead of trying to recover.
    QTest::newRow("missing semicolon stops") << uR"("a" = "A"; "b" = "B" "c" = "C";)"_s
                                             << QStringList {u"a"_s, u"A"_s} << 1;
    QTest::newRow("unterminated text") << uR"("a" = "A"; "b" = "B)"_s << QStringList {u"a"_s, u"A"_s} << 1;
    QTest::newRow("unterminated comment") << uR"("a" = "A"; /* "b" = "B";)"_s << QStringList {u"a"_s, u"A"_s}
                                          << 1;
    // Two digits are too few for a code. Unlike an unknown escape this loses the entry, while the
    // one before it remains.
    QTest::newRow("bad \\u") << uR"("a" = "A"; "b" = "\u12";)"_s << QStringList {u"a"_s, u"A"_s} << 1;
    QTest::newRow("empty file") << QString() << QStringList() << 0;
}

void TestLocalization::stringsFormat()
{
    QFETCH(QString, source);
    QFETCH(QStringList, entries);
    QFETCH(int, problemCount);

    QStringList problems;
    const StringsTable table = StringsTable::parse(source, &problems);
    QCOMPARE(problems.size(), problemCount);
    // Together with the loop below this makes the match exact: the listed keys are all found, and
    // an equal count leaves no room for extra ones.
    QCOMPARE(table.size(), entries.size() / 2);
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
        // The pointer tells a missing key from an entry whose text is empty, which the "empty
        // text" row relies on.
        const QString *text = table.find(entries.at(i));
        QVERIFY2(text, qPrintable(entries.at(i)));
        QCOMPARE(*text, entries.at(i + 1));
    }
}

int main(int argc, char *argv[])
{
    // Handled before QCoreApplication and the test run are set up, so nothing but the language
    // reaches the output that systemLanguage() compares. Other arguments are left for Qt Test.
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == kHelperMode) {
        std::printf("%s\n", qPrintable(appLocaleRawValue(appLocaleSystemDefault())));
        return 0;
    }
    // Has to exist before the tests run: waiting for the helper process needs an event loop, and
    // the path of this executable is asked from the application object.
    QCoreApplication application(argc, argv);
    TestLocalization test;
    // The result is non-zero when a test has failed, which tells the caller of the program about
    // it.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localization.moc"
