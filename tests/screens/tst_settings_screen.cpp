/*
 * Exercises the settings page from both sides: user actions on its controls must reach the stored
 * settings and the injected services, and settings written elsewhere must show on the page. The
 * page gets its outside effects as functions, which here record into a Calls object or complete a
 * promise that the test controls. Some tests place the page in a full application shell to see
 * language and theme changes spread beyond it. The store, the environment and the language are
 * process-wide, so they are redirected once and the store and language are reset before each run.
 */
#include "AccessibleTestSupport.h"
#include "FakeTool.h"
#include "FixtureSite.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/settings/ElidedLabel.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/ToolHealthView.h"
#include "domain/JsRuntime.h"
#include "domain/ToolHealth.h"
#include "services/JsRuntimeState.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"
#include "composition/ApplicationShell.h"
#include "shell/ContentView.h"
#include "shell/MainWindow.h"
#include "shell/MenuBarContentView.h"
#include "shell/MenuBarStatsViewModel.h"
#include "shell/SectionPlaceholder.h"
#include "look/SemanticColors.h"
#include "shell/SidebarModel.h"
#include "shell/ThemeController.h"
#include "update/AppUpdater.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace Qt::StringLiterals;

// The enums travel through test rows by meta-type, as addColumn and QFETCH need.
Q_DECLARE_METATYPE(ToolStatus::Tool)
Q_DECLARE_METATYPE(AppLocale)

namespace {

// What the screen asked of the services it was given.
struct Calls
{
    // Limits in the order they were pushed; an empty list shows that the page applied nothing by
    // itself.
    QList<int> limits;
    int permissionRequests = 0;
    QList<QPair<QString, QString>> notifications;
    // The pending yt-dlp update. The test completes it to play out success, nothing newer or
    // failure; services() replaces it on each call.
    std::shared_ptr<QPromise<std::optional<QString>>> update;
};

// Searches the whole tree below the screen by object name and type. A control of another type
// counts as not found, and the warning then puts the missing name in the test log.
template<typename T>
T *child(QWidget &screen, const QString &name)
{
    T *found = screen.findChild<T *>(name);
    if (!found)
        qWarning("no control named %s", qPrintable(name));
    return found;
}

// The texts in display order, so that one comparison checks both the choices and their order.
QStringList itemTexts(const QComboBox &picker)
{
    QStringList texts;
    for (int index = 0; index < picker.count(); ++index)
        texts.append(picker.itemText(index));
    return texts;
}

} // namespace

class TestSettingsScreen final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void openingFillsAnEmptyOutputFolder();
    void downloadLimitIsPushedOnlyOnAChange();
    void rateLimitChoices();
    void wheelOverAPickerScrollsThePage();
    void controlsStoreTheirSettings_data();
    void controlsStoreTheirSettings();
    void controlsFollowWritesMadeElsewhere_data();
    void controlsFollowWritesMadeElsewhere();
    void cookiesBrowserWithoutSafari();
    void missingCookiesFile();
    void choosingACookiesFile();
    void versionRow_data();
    void versionRow();
    void ytdlpUpdate_data();
    void ytdlpUpdate();
    void notificationsOnPostATestNotification();
    void updatesSectionOnlyWhenBuiltIn();
    void languageSwitchRedrawsEverything();
    void themeSwitchRecoloursAtOnce();
    void everyControlHasAnAccessibleName();
    void toolHealth_data();
    void toolHealth();
    void aria2cLineFollowsItsToggle();
    void jsRuntimeLine_data();
    void jsRuntimeLine();
    void hintsGetTheirFullHeight_data();
    void hintsGetTheirFullHeight();
    void longFolderIsShortenedInItsMiddle();
    void opensAtThePlaceAskedFor_data();
    void opensAtThePlaceAskedFor();

private:
    SettingsServices services(Calls &calls, const QString &ytdlpPath = {});

    QTemporaryDir m_home;
    // Holds the settings files and the fake tools, and is removed with everything in it at the
    // end.
    QTemporaryDir m_dir;
    // One controller for the whole run, so the theme a test leaves applied is what the next one
    // meets.
    std::unique_ptr<ThemeController> m_theme;
    QString m_fakeYtdlp;
};

// The environment comes first, so the home and download folders resolve inside the temporary
// directory from the first lookup on.
void TestSettingsScreen::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(m_home.filePath(u"Downloads"_s)));
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
    m_theme = std::make_unique<ThemeController>();
    m_fakeYtdlp = FakeTool(m_dir.path()).printOut("2099.01.02\n").write(u"fake-yt-dlp"_s);
    QVERIFY(!m_fakeYtdlp.isEmpty());
}

void TestSettingsScreen::init()
{
    // One settings file per test function, named after it, so no function sees another's values.
    // Data rows of the same function share the file, so a row can start with what an earlier row
    // stored.
    AppSettings::setStore(std::make_shared<QSettings>(
        m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".ini"_s), QSettings::IniFormat));
    // A folder is set in advance; otherwise opening the page would fill the empty setting and
    // write to the store.
    AppSettings::setOutputDir(m_home.filePath(u"Videos"_s));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Builds the page's services around one Calls object. The functions keep a reference to it, so it
// has to outlive the screen; the tests declare it first for that reason. A different yt-dlp can be
// passed in, and an empty path means the shared fake.
SettingsServices TestSettingsScreen::services(Calls &calls, const QString &ytdlpPath)
{
    // A promise can be finished only once, so each set of services starts with a fresh one.
    calls.update = std::make_shared<QPromise<std::optional<QString>>>();
    // The fields are filled by position, so this list has to keep the order in which
    // SettingsServices declares them.
    return {
        ytdlpPath.isEmpty() ? m_fakeYtdlp : ytdlpPath,
        m_dir.filePath(u"own/yt-dlp"_s),
        std::nullopt,
        [&calls](int limit) {
            calls.limits.append(limit);
            return QtFuture::makeReadyFuture();
        },
        [&calls] {
            // The future stays unfinished after the click, which lets a test look at the page
            // while the check is running.
            calls.update->start();
            return calls.update->future();
        },
        [&calls] {
            ++calls.permissionRequests;
            return QtFuture::makeReadyFuture(false); // refused: the test notification goes out anyway
        },
        [&calls](const QString &title, const QString &body) {
            calls.notifications.append({title, body});
            return QtFuture::makeReadyFuture();
        },
        [] {},
        nullptr,
        m_theme.get(),
        &LocalizationCenter::shared(),
        &SettingsChanges::shared(),
    };
}

void TestSettingsScreen::openingFillsAnEmptyOutputFolder()
{
    AppSettings::setOutputDir(QString());
    Calls calls;
    SettingsView screen(services(calls));
    // No event has been processed since construction, so the constructor itself fills and stores
    // the folder.
    QCOMPARE(AppSettings::outputDir(), AppSettings::downloadsFolder());
    QVERIFY(!AppSettings::outputDir().isEmpty());
    QCOMPARE(child<ElidedLabel>(screen, u"outputDir"_s)->fullText(), AppSettings::outputDir());

    // A folder chosen elsewhere (the warning's own button) shows here too.
    AppSettings::setOutputDir(m_home.filePath(u"Elsewhere"_s));
    QTRY_COMPARE(child<ElidedLabel>(screen, u"outputDir"_s)->fullText(), m_home.filePath(u"Elsewhere"_s));
}

void TestSettingsScreen::downloadLimitIsPushedOnlyOnAChange()
{
    // Stored before the page opens, so 3 is the value that the picker has to adopt silently.
    AppSettings::setMaxConcurrentDownloads(3);
    Calls calls;
    SettingsView screen(services(calls));
    auto *limit = child<QComboBox>(screen, u"maxConcurrentDownloads"_s);
    QCOMPARE(itemTexts(*limit), (QStringList {u"1"_s, u"2"_s, u"3"_s, u"5"_s, u"10"_s}));
    QCOMPARE(limit->currentText(), u"3"_s);
    // Allows for a delayed push: loading the stored value must not count as a change.
    QTest::qWait(50);
    QVERIFY(calls.limits.isEmpty());

    // The choices are looked up by value and not by position: 5 is the fourth entry.
    limit->setCurrentIndex(limit->findData(5));
    QCOMPARE(calls.limits, QList<int> {5});
    QCOMPARE(AppSettings::maxConcurrentDownloads(), 5);
    // Selecting the current entry again changes nothing, so the list of pushed limits still holds
    // the single 5.
    limit->setCurrentIndex(limit->findData(5));
    QCOMPARE(calls.limits, QList<int> {5});
}

void TestSettingsScreen::rateLimitChoices()
{
    Calls calls;
    SettingsView screen(services(calls));
    auto *rate = child<QComboBox>(screen, u"rateLimitMBs"_s);
    QCOMPARE(itemTexts(*rate), (QStringList {t(u"settings.rateLimit.unlimited"), u"1 MB/s"_s, u"2 MB/s"_s,
                                             u"5 MB/s"_s, u"10 MB/s"_s}));
    QCOMPARE(rate->currentIndex(), 0);
    // Index 3 is "5 MB/s", stored as a number and read back in the form "5M". Index 0, unlimited,
    // reads back as no value at all.
    rate->setCurrentIndex(3);
    QCOMPARE(AppSettings::rateLimit(), u"5M"_s);
    rate->setCurrentIndex(0);
    QCOMPARE(AppSettings::rateLimit(), std::nullopt);
}

// Scrolling the page with the wheel must not change whatever picker passes under the pointer.
void TestSettingsScreen::wheelOverAPickerScrollsThePage()
{
    Calls calls;
    SettingsView screen(services(calls));
    // Much shorter than the page, so there is something to scroll.
    screen.resize(700, 300);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto *rate = child<QComboBox>(screen, u"rateLimitMBs"_s);
    // Sends one notch downwards (-120 in Qt's wheel units) straight to the picker, at its centre.
    // Delivery is synchronous, so the result can be read at once.
    const auto turnWheel = [rate] {
        const QPoint centre = rate->rect().center();
        QWheelEvent wheel(centre, rate->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(rate, &wheel);
    };
    // Without keyboard focus the picker must leave the wheel alone: it stays on the first entry
    // and nothing is stored.
    turnWheel();
    QCOMPARE(rate->currentIndex(), 0);
    QCOMPARE(AppSettings::rateLimit(), std::nullopt);

    // With focus the wheel is meant for the picker, and the same notch moves it from index 0 to 1.
    rate->setFocus();
    QTRY_VERIFY(rate->hasFocus());
    turnWheel();
    QCOMPARE(rate->currentIndex(), 1);
}

void TestSettingsScreen::controlsStoreTheirSettings_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("input");    // a toggle's state, a picker's value or typed text
    // Names the entry in the table of getters that the test reads back, since each setting has its
    // own typed accessor.
    QTest::addColumn<QString>("reader");

    QTest::newRow("clipboard off") << u"clipboardSuggestions"_s << QVariant(false) << u"clipboard"_s;
    QTest::newRow("embed on") << u"embedMetadata"_s << QVariant(true) << u"embed"_s;
    QTest::newRow("aria2c on") << u"useAria2c"_s << QVariant(true) << u"aria2c"_s;
    QTest::newRow("mkv") << u"outputFormat"_s << QVariant(u"mkv"_s) << u"format"_s;
    QTest::newRow("firefox") << u"cookiesBrowser"_s << QVariant(u"firefox"_s) << u"browser"_s;
    // The blanks at both ends have to survive: the text accessor returns what was typed, not a
    // tidied list.
    QTest::newRow("subtitles as typed") << u"subtitleLanguages"_s << QVariant(u" de,fr "_s) << u"subtitles"_s;
}

void TestSettingsScreen::controlsStoreTheirSettings()
{
    QFETCH(QString, control);
    QFETCH(QVariant, input);
    QFETCH(QString, reader);

    Calls calls;
    SettingsView screen(services(calls));
    if (auto *toggle = screen.findChild<QCheckBox *>(control)) {
        // Puts the toggle in the opposite state first, so the click is a real change whatever the
        // default or an earlier row left behind.
        toggle->setChecked(!input.toBool());
        toggle->click();
        QCOMPARE(toggle->isChecked(), input.toBool());
    } else if (auto *picker = screen.findChild<QComboBox *>(control)) {
        // A value that is not offered gives index -1 and an empty selection, and the comparison at
        // the end then fails.
        picker->setCurrentIndex(picker->findData(input));
    } else if (auto *field = screen.findChild<QLineEdit *>(control)) {
        field->clear();
        QTest::keyClicks(field, input.toString());
    } else {
        QFAIL("no such control");
    }
    // Filled after the input, so it holds what is stored now. The row picks its one value by name.
    const QHash<QString, QVariant> stored = {
        {u"clipboard"_s, AppSettings::clipboardSuggestions()},
        {u"embed"_s, AppSettings::embedMetadata()},
        {u"aria2c"_s, AppSettings::useAria2c()},
        {u"format"_s, AppSettings::outputFormat()},
        {u"browser"_s, AppSettings::cookiesBrowser().value_or(QString())},
        {u"subtitles"_s, AppSettings::subtitleLanguagesText()},
    };
    QCOMPARE(stored.value(reader), input);
}

void TestSettingsScreen::controlsFollowWritesMadeElsewhere_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("written"); // what another part of the application stores
    QTest::addColumn<QVariant>("shown");   // a toggle's state, a picker's value or the field's text

    QTest::newRow("clipboard off") << u"clipboardSuggestions"_s << QVariant(false) << QVariant(false);
    QTest::newRow("notifications off") << u"notificationsEnabled"_s << QVariant(false) << QVariant(false);
    QTest::newRow("embed on") << u"embedMetadata"_s << QVariant(true) << QVariant(true);
    QTest::newRow("mkv") << u"outputFormat"_s << QVariant(u"mkv"_s) << QVariant(u"mkv"_s);
    // A format missing from the usual choices must still be displayed, so the picker has to make
    // room for a stored value that it does not offer itself.
    QTest::newRow("a format not offered") << u"outputFormat"_s << QVariant(u"webm"_s) << QVariant(u"webm"_s);
    QTest::newRow("limit 5") << u"maxConcurrentDownloads"_s << QVariant(5) << QVariant(5);
    // A limit of 0 reads as 3. The picker shows the value as read, and the single write counted
    // below proves that the stored 0 is not corrected behind the writer's back.
    QTest::newRow("limit 0 reads 3") << u"maxConcurrentDownloads"_s << QVariant(0) << QVariant(3);
    QTest::newRow("rate 7, not offered") << u"rateLimitMBs"_s << QVariant(7) << QVariant(7);
    // Values below zero fall back to the entry whose value is 0, unlimited: -2 is shown as 0.
    QTest::newRow("negative rate is unlimited") << u"rateLimitMBs"_s << QVariant(-2) << QVariant(0);
    QTest::newRow("subtitles") << u"subtitleLanguages"_s << QVariant(u"ja"_s) << QVariant(u"ja"_s);
}

// A setting stored by another part of the application (Home's folder warning, a second
// launch's command line) shows at once, and showing it neither stores it again nor runs what
// a change by the user runs.
void TestSettingsScreen::controlsFollowWritesMadeElsewhere()
{
    QFETCH(QString, control);
    QFETCH(QVariant, written);
    QFETCH(QVariant, shown);

    Calls calls;
    SettingsView screen(services(calls));
    // Connected after the screen is built, so writes made while opening are not counted.
    QSignalSpy writes(&SettingsChanges::shared(), &SettingsChanges::written);
    // One writer per control, with the type that its setting expects. They go through AppSettings
    // and not through the control, as another part of the application would.
    const QHash<QString, std::function<void()>> store = {
        {u"clipboardSuggestions"_s, [&] { AppSettings::setValue(Settings::clipboardSuggestions, written.toBool()); }},
        {u"notificationsEnabled"_s, [&] { AppSettings::setValue(Settings::notificationsEnabled, written.toBool()); }},
        {u"embedMetadata"_s, [&] { AppSettings::setValue(Settings::embedMetadata, written.toBool()); }},
        {u"outputFormat"_s, [&] { AppSettings::setValue(Settings::outputFormat, written.toString()); }},
        {u"maxConcurrentDownloads"_s, [&] { AppSettings::setValue(Settings::maxConcurrentDownloads, written.toInt()); }},
        {u"rateLimitMBs"_s, [&] { AppSettings::setValue(Settings::rateLimitMBs, written.toInt()); }},
        {u"subtitleLanguages"_s, [&] { AppSettings::setValue(Settings::subtitleLanguages, written.toString()); }},
    };
    // Runs the row's single writer. A control name without an entry would give an empty function,
    // and calling that throws.
    store.value(control)();
    // Finds the control by name whatever its type and returns its state, its value or its text. An
    // invalid variant means that nothing matched.
    const auto current = [&]() -> QVariant {
        if (auto *toggle = screen.findChild<QCheckBox *>(control))
            return toggle->isChecked();
        if (auto *picker = screen.findChild<QComboBox *>(control))
            return picker->currentData();
        if (auto *field = screen.findChild<QLineEdit *>(control))
            return field->text();
        return {};
    };
    // Read without running the event loop, so the control has to follow from within the write.
    QCOMPARE(current(), shown);
    QCOMPARE(writes.size(), 1); // only the write above: nothing was stored back
    // Updating a control from the store must not look like a user's change, which would push a
    // limit or post the test notification.
    QVERIFY(calls.limits.isEmpty());
    QVERIFY(calls.notifications.isEmpty());
}

void TestSettingsScreen::cookiesBrowserWithoutSafari()
{
    // Stored on every platform, also where the browser cannot be used, to see how the page treats
    // a value carried over from elsewhere.
    AppSettings::setCookiesBrowser(u"safari"_s);
    Calls calls;
    SettingsView screen(services(calls));
    auto *browser = child<QComboBox>(screen, u"cookiesBrowser"_s);
    QStringList values;
    for (int index = 0; index < browser->count(); ++index)
        values.append(browser->itemData(index).toString());
    // Where Safari's cookies are readable the choice is offered and kept. Elsewhere it is left out
    // of the list, the picker falls back to "none", and the getter reports no browser despite the
    // stored text.
    if (AppSettings::safariCookiesReadable) {
        QCOMPARE(values, (QStringList {u"none"_s, u"safari"_s, u"chrome"_s, u"firefox"_s, u"edge"_s, u"brave"_s}));
        QCOMPARE(browser->currentData().toString(), u"safari"_s);
    } else {
        QCOMPARE(values, (QStringList {u"none"_s, u"chrome"_s, u"firefox"_s, u"edge"_s, u"brave"_s}));
        QCOMPARE(browser->currentData().toString(), u"none"_s);
        QCOMPARE(browser->currentText(), t(u"settings.cookiesBrowser.none"));
        QCOMPARE(AppSettings::cookiesBrowser(), std::nullopt);
    }
}

void TestSettingsScreen::missingCookiesFile()
{
    const QString path = m_dir.filePath(u"cookies.txt"_s);
    // The file exists while its path is stored and is deleted before the page opens, as if the
    // user had removed it in between.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    AppSettings::setCookiesFile(path);
    QVERIFY(QFile::remove(path));

    Calls calls;
    SettingsView screen(services(calls));
    screen.show();
    auto *missing = child<QLabel>(screen, u"cookiesFileMissing"_s);
    auto *hint = child<QLabel>(screen, u"cookiesFileHint"_s);
    QTRY_VERIFY(missing->isVisible());
    // The hint and the warning take turns: one is visible exactly when the other is not, here and
    // after clearing.
    QVERIFY(!hint->isVisible());
    QCOMPARE(missing->text(), t(u"settings.cookiesFileMissing"));
    QCOMPARE(missing->palette().color(QPalette::WindowText), SemanticColors::warning(screen.palette()));
    QCOMPARE(child<ElidedLabel>(screen, u"cookiesFileName"_s)->fullText(), u"cookies.txt"_s);
    QCOMPARE(AppSettings::cookiesFilePath(), path); // the setting is kept

    auto *clear = child<QPushButton>(screen, u"cookiesFile.clear"_s);
    QVERIFY(clear->isVisible());
    // Clearing takes effect inside the click: the setting, both texts and the button itself are
    // checked with no waiting.
    clear->click();
    QCOMPARE(AppSettings::cookiesFilePath(), QString());
    QVERIFY(hint->isVisible());
    QVERIFY(!missing->isVisible());
    QVERIFY(!clear->isVisible());
    QCOMPARE(child<ElidedLabel>(screen, u"cookiesFileName"_s)->fullText(), t(u"settings.cookiesFile.none"));
}

void TestSettingsScreen::choosingACookiesFile()
{
    const QString path = m_dir.filePath(u"jar/cookies.txt"_s);
    // A subfolder of its own, so that the last chooser can be told to have opened there and not in
    // the parent.
    QVERIFY(QDir().mkpath(m_dir.filePath(u"jar"_s)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    Calls calls;
    SettingsView screen(services(calls));
    screen.show();
    child<QPushButton>(screen, u"cookiesFile.choose"_s)->click();
    QFileDialog *chooser = nullptr;
    // The assignment inside the condition keeps the dialog for use below. The cast gives null
    // until the modal window is a file chooser, so polling goes on until then.
    QVERIFY(QTest::qWaitFor([&] { return (chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); }));
    QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
    // Cancelling comes first: the setting has to stay empty, which also proves that the path
    // stored later comes from the second chooser.
    chooser->reject();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(AppSettings::cookiesFilePath(), QString());

    child<QPushButton>(screen, u"cookiesFile.choose"_s)->click();
    QVERIFY(QTest::qWaitFor([&] { return (chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); }));
    chooser->setDirectory(m_dir.filePath(u"jar"_s));
    chooser->selectFile(path);
    // Called through QDialog because QFileDialog makes its override protected; the virtual call
    // still reaches it.
    static_cast<QDialog *>(chooser)->accept();
    QTRY_COMPARE(AppSettings::cookiesFilePath(), path);
    QTRY_VERIFY(child<QLabel>(screen, u"cookiesFileHint"_s)->isVisible());
    QCOMPARE(child<ElidedLabel>(screen, u"cookiesFileName"_s)->fullText(), u"cookies.txt"_s);

    // The next chooser starts in the chosen file's folder.
    child<QPushButton>(screen, u"cookiesFile.choose"_s)->click();
    QVERIFY(QTest::qWaitFor([&] { return (chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); }));
    QCOMPARE(chooser->directory().absolutePath(), m_dir.filePath(u"jar"_s));
    chooser->reject();
}

void TestSettingsScreen::versionRow_data()
{
    QTest::addColumn<QString>("tool"); // "missing", "hangs", "prints", "real"
    QTest::addColumn<QString>("expected");
    // A tool that cannot be started shows "?" in place of a version.
    QTest::newRow("missing yt-dlp") << u"missing"_s << u"?"_s;
    // Exit code 1 and the text on the error stream do not matter: the trimmed standard output
    // counts as the version, so "  2099.01.02 " with its line end becomes "2099.01.02".
    QTest::newRow("prints with blanks, fails") << u"prints"_s << u"2099.01.02"_s;
    QTest::newRow("still reading") << u"hangs"_s << u"\u2026"_s;
    // The expected version is left empty here because it depends on the installed copy; the test
    // asks the tool itself.
    QTest::newRow("real yt-dlp") << u"real"_s << QString();
}

void TestSettingsScreen::versionRow()
{
    QFETCH(QString, tool);
    QFETCH(QString, expected);

    QString ytdlp;
    if (tool == u"missing"_s)
        ytdlp = m_dir.filePath(u"no-such-yt-dlp"_s);
    else if (tool == u"prints"_s)
        ytdlp = FakeTool(m_dir.path()).printOut("  2099.01.02 \n").printErr("ERROR: ignored\n").exitWith(1).write(u"printing"_s);
    else if (tool == u"hangs"_s)
        ytdlp = FakeTool(m_dir.path()).hang().write(u"hanging"_s);
    else
        ytdlp = FixtureSite::ytDlpPath();
    // Catches a fake that could not be written or a real copy that was not found, before an empty
    // path silently selects the default fake.
    QVERIFY(!ytdlp.isEmpty());

    Calls calls;
    auto screen = std::make_unique<SettingsView>(services(calls, ytdlp));
    auto *row = child<QLabel>(*screen, u"ytdlpVersion"_s);
    // Directly after construction the row shows an ellipsis, so the version is read in the
    // background and does not delay the page.
    QCOMPARE(row->text(), t(u"settings.ytdlpVersion", {{u"version", u"\u2026"}}));
    if (tool == u"hangs"_s) {
        QTest::qWait(300);
        QCOMPARE(row->text(), t(u"settings.ytdlpVersion", {{u"version", expected}}));
        // Leaves with the read still pending, so this row also destroys the page while its tool is
        // hanging.
        return;
    }
    // Connecting after construction is early enough because the result arrives through the event
    // loop.
    QSignalSpy read(screen.get(), &SettingsView::ytdlpVersionChanged);
    QVERIFY(read.wait(20000));
    if (tool == u"real"_s) {
        QProcess real;
        real.start(ytdlp, {u"--version"_s});
        QVERIFY(real.waitForFinished(20000));
        expected = QString::fromUtf8(real.readAllStandardOutput()).trimmed();
        // Without this, a real run that printed nothing would leave the expected version empty and
        // the comparison would prove little. It asks for a date-like start such as 2099.01.02 and
        // allows a suffix.
        QVERIFY(QRegularExpression(u"^\\d{4}\\.\\d{2}\\.\\d{2}"_s).match(expected).hasMatch());
    }
    QCOMPARE(screen->ytdlpVersion(), expected);
    QCOMPARE(row->text(), t(u"settings.ytdlpVersion", {{u"version", expected}}));
}

void TestSettingsScreen::ytdlpUpdate_data()
{
    QTest::addColumn<QString>("outcome"); // "installed", "current", "failed"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("version");
    QTest::newRow("installed") << u"installed"_s
                               << t(u"settings.ytdlpUpdateDownloaded", {{u"version", u"2100.02.03"}}) << u"2100.02.03"_s;
    QTest::newRow("current") << u"current"_s << t(u"settings.ytdlpUpToDate") << u"2099.01.02"_s;
    QTest::newRow("failed") << u"failed"_s << t(u"settings.ytdlpUpdateError") << u"2099.01.02"_s;
}

void TestSettingsScreen::ytdlpUpdate()
{
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    QFETCH(QString, version);

    Calls calls;
    SettingsView screen(services(calls));
    screen.show();
    // Waits for the first reading to finish, so that it cannot arrive later and overwrite what the
    // update shows.
    QTRY_COMPARE(screen.ytdlpVersion(), u"2099.01.02"_s);
    auto *button = child<QPushButton>(screen, u"checkYtdlpUpdate"_s);
    auto *progress = child<QProgressBar>(screen, u"ytdlpUpdateProgress"_s);
    auto *note = child<QLabel>(screen, u"ytdlpUpdateMessage"_s);
    QVERIFY(button->isVisible());
    QVERIFY(!progress->isVisible());
    QVERIFY(!note->isVisible());

    // The click reaches the fake update, which starts the promise and hands out its future. The
    // page is now busy: the button gives way to the progress bar.
    button->click();
    QVERIFY(screen.isCheckingYtdlpUpdate());
    QVERIFY(!button->isVisible());
    QVERIFY(progress->isVisible());

    // Connected before the promise is completed, so the end of the check cannot be missed.
    QSignalSpy finished(&screen, &SettingsView::ytdlpUpdateCheckFinished);
    // The three outcomes use the future's own forms: a version for a new copy, an empty optional
    // when there is nothing newer, and an exception for a failure.
    if (outcome == u"installed"_s)
        calls.update->addResult(u"2100.02.03"_s);
    else if (outcome == u"current"_s)
        calls.update->addResult(std::nullopt);
    else
        calls.update->setException(std::make_exception_ptr(std::runtime_error("offline")));
    // A result or an exception alone does not end the future; finish() does, and the page then
    // leaves its busy state.
    calls.update->finish();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(button->isVisible());
    QVERIFY(!progress->isVisible());
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), message);
    // The fake tool still prints 2099.01.02, so in the installed case 2100.02.03 has to come from
    // the update's result.
    QCOMPARE(screen.ytdlpVersion(), version);
    QCOMPARE(child<QLabel>(screen, u"ytdlpVersion"_s)->text(), t(u"settings.ytdlpVersion", {{u"version", version}}));
}

void TestSettingsScreen::notificationsOnPostATestNotification()
{
    Calls calls;
    SettingsView screen(services(calls));
    auto *toggle = child<QCheckBox>(screen, u"notificationsEnabled"_s);
    QVERIFY(toggle->isChecked());
    // Two rounds show that the request is repeated each time. In round 1 the count is 0 after
    // switching off and 1 after switching on; in round 2 it is 1 and then 2.
    for (int round = 1; round <= 2; ++round) {
        toggle->click(); // off: nothing asked
        QVERIFY(!AppSettings::notificationsEnabled());
        QTest::qWait(20);
        QCOMPARE(calls.permissionRequests, round - 1);
        toggle->click(); // on
        QVERIFY(AppSettings::notificationsEnabled());
        // Posted although permission was refused: the fake answers false, and the notification
        // follows once that future has been handled.
        QTRY_COMPARE(calls.notifications.size(), round);
        QCOMPARE(calls.permissionRequests, round);
        QCOMPARE(calls.notifications.last(), qMakePair(t(u"app.name"), t(u"settings.notificationsHint")));
    }
}

void TestSettingsScreen::updatesSectionOnlyWhenBuiltIn()
{
    Calls calls;
    {
        // Without an updater the whole section is hidden, though its group box still exists. The
        // inner scope destroys this page before the next one is built.
        SettingsView screen(services(calls));
        QVERIFY(child<QGroupBox>(screen, u"section.updates"_s)->isHidden());
    }
    auto store = std::make_shared<QSettings>(m_dir.filePath(u"updater.ini"_s), QSettings::IniFormat);
    // A loopback address, so a feed request would not leave the machine. The updater has its own
    // settings file and must outlive the page that points to it.
    AppUpdater updater(QUrl(u"http://127.0.0.1:9/feed.json"_s), u"0.1.0"_s, store);
    SettingsServices withUpdater = services(calls);
    withUpdater.appUpdater = &updater;
    SettingsView screen(withUpdater);
    QVERIFY(!child<QGroupBox>(screen, u"section.updates"_s)->isHidden());
    auto *automatic = child<QCheckBox>(screen, u"automaticUpdateChecks"_s);
    // Compared with the updater's own state and not with a fixed default; the click then has to
    // change both together.
    QCOMPARE(automatic->isChecked(), updater.automaticallyChecksForUpdates());
    automatic->click();
    QCOMPARE(updater.automaticallyChecksForUpdates(), automatic->isChecked());
}

void TestSettingsScreen::languageSwitchRedrawsEverything()
{
    Calls calls;
    // The shell's parts refer to these objects, so they are declared before it and outlive it.
    AppNavigationState navigation;
    MenuBarStatsViewModel stats {[] { return QList<Download>(); }};
    ScreenFactories screens;
    // Called by the shell when it needs the page. No factory is set for Home, so that section gets
    // a placeholder whose title the test can read.
    screens.settings = [&] { return new SettingsView(services(calls)); };
    ApplicationShell shell(ApplicationShell::Parts {navigation, stats, *m_theme, nullptr, screens});
    shell.show();
    navigation.setSelectedSection(SidebarSection::settings);
    ContentView *content = shell.mainWindow().contentView();
    QWidget *settings = content->currentScreen();
    QVERIFY(qobject_cast<SettingsView *>(settings));
    auto *home = qobject_cast<SectionPlaceholder *>(content->screen(SidebarSection::home));
    QVERIFY(home);

    // Reads the texts afresh on each call, from the sidebar, a placeholder, the tray menu and
    // several kinds of control on the page. Of the version row only the first word is taken, since
    // the version itself may arrive between two calls.
    const auto texts = [&] {
        return QStringList {
            content->sidebarModel()->data(content->sidebarModel()->indexOf(SidebarSection::home)).toString(),
            home->title(),
            shell.trayMenu().showAction()->text(),
            settings->findChild<QGroupBox *>(u"section.downloads"_s)->title(),
            settings->findChild<QCheckBox *>(u"useAria2c"_s)->text(),
            settings->findChild<QComboBox *>(u"rateLimitMBs"_s)->itemText(0),
            settings->findChild<QLabel *>(u"ytdlpVersion"_s)->text().section(u' ', 0, 0),
        };
    };
    const QStringList english = texts();
    // The texts are compared straight after the click, so all of them must be redrawn inside it.
    settings->findChild<QPushButton *>(u"locale.vi"_s)->click();
    QCOMPARE(LocalizationCenter::shared().locale(), AppLocale::vi);
    QCOMPARE(AppSettings::locale(), u"vi"_s);
    const QStringList vietnamese = texts();
    // The lookups now give Vietnamese, so these lines check for the right text; the loop below
    // catches entries that kept their English one.
    QCOMPARE(vietnamese.at(0), t(u"nav.home"));
    QCOMPARE(vietnamese.at(2), t(u"menubar.show"));
    QCOMPARE(vietnamese.at(3), t(u"settings.section.downloads"));
    QCOMPARE(vietnamese.at(5), t(u"settings.rateLimit.unlimited"));
    for (qsizetype index = 0; index < english.size(); ++index)
        QVERIFY2(english.at(index) != vietnamese.at(index), qPrintable(english.at(index)));

    // Back through assistive technology: each language is a radio button named in its own words.
    QPushButton *englishChoice = settings->findChild<QPushButton *>(u"locale.en"_s);
    QCOMPARE(AccessibleUse::of(englishChoice)->role(), QAccessible::RadioButton);
    // The interface is Vietnamese at this moment, yet the button is still called "English", so
    // people can find their language without reading the current one.
    QCOMPARE(AccessibleUse::of(englishChoice)->text(QAccessible::Name), u"English"_s);
    QCOMPARE(AccessibleUse::of(settings->findChild<QPushButton *>(u"locale.vi"_s))->text(QAccessible::Name),
             u"Tiếng Việt"_s);
    QVERIFY(AccessibleUse::of(settings->findChild<QPushButton *>(u"locale.vi"_s))->state().checked);
    QVERIFY(AccessibleUse::press(englishChoice));
    // A full round trip: the second switch has to restore exactly the texts read at the beginning.
    QCOMPARE(texts(), english);
    QVERIFY(englishChoice->isChecked());
    QVERIFY(AccessibleUse::of(englishChoice)->state().checked);
}

void TestSettingsScreen::themeSwitchRecoloursAtOnce()
{
    // The controller is shared by the whole run, so the theme is set and applied again to get a
    // known start.
    AppSettings::setTheme(u"system"_s);
    m_theme->applyTheme();
    Calls calls;
    AppNavigationState navigation;
    MenuBarStatsViewModel stats {[] { return QList<Download>(); }};
    ScreenFactories screens;
    screens.settings = [&] { return new SettingsView(services(calls)); };
    ApplicationShell shell(ApplicationShell::Parts {navigation, stats, *m_theme, nullptr, screens});
    shell.show();
    navigation.setSelectedSection(SidebarSection::settings);
    // Selecting the section makes the page the current screen, and the theme buttons read the
    // stored choice as they are built.
    QWidget *settings = shell.mainWindow().contentView()->currentScreen();
    QVERIFY(settings->findChild<QPushButton *>(u"theme.system"_s)->isChecked());

    settings->findChild<QPushButton *>(u"theme.dark"_s)->click();
    QCOMPARE(AppSettings::theme(), u"dark"_s);
    // The scheme is applied within the click, whereas the palettes of open windows follow once
    // events are processed, hence the waiting comparisons below.
    QCOMPARE(m_theme->appliedScheme(), ThemeController::Scheme::dark);
    const QColor darkWindow = ThemeController::darkPalette().color(QPalette::Window);
    // Windows and the tray menu follow as soon as the event loop runs.
    QTRY_COMPARE(shell.mainWindow().palette().color(QPalette::Window), darkWindow);
    QTRY_COMPARE(shell.trayMenu().palette().color(QPalette::Window), darkWindow);
    auto *hint = settings->findChild<QLabel *>(u"cookiesFileHint"_s);
    // The hint uses a colour derived from the palette and not a palette role, so it has to be
    // computed again for the new theme. Without that it would keep the old scheme's grey.
    QTRY_COMPARE(hint->palette().color(QPalette::WindowText), SemanticColors::secondary(ThemeController::darkPalette()));

    // Chosen as a screen reader's user chooses it.
    QPushButton *light = settings->findChild<QPushButton *>(u"theme.light"_s);
    QCOMPARE(AccessibleUse::of(light)->role(), QAccessible::RadioButton);
    QVERIFY(AccessibleUse::toggle(light));
    QCOMPARE(m_theme->appliedScheme(), ThemeController::Scheme::light);
    QTRY_COMPARE(shell.mainWindow().palette().color(QPalette::Window), ThemeController::lightPalette().color(QPalette::Window));
    QTRY_COMPARE(hint->palette().color(QPalette::WindowText), SemanticColors::secondary(ThemeController::lightPalette()));
    // Puts the stored choice and the shared controller back to following the system.
    settings->findChild<QPushButton *>(u"theme.system"_s)->click();
    QCOMPARE(AppSettings::theme(), u"system"_s);
}

void TestSettingsScreen::everyControlHasAnAccessibleName()
{
    Calls calls;
    SettingsView screen(services(calls));
    screen.show();
    const QList<QWidget *> controls = screen.findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *control : controls) {
        // Skips what the keyboard cannot reach and what is hidden on this page, such as the
        // updates section when there is no updater.
        if (!control->focusPolicy() || !control->isVisibleTo(&screen))
            continue;
        // Limits the check to buttons, pickers and text fields; toggles are buttons too. Other
        // focusable widgets, such as a scroll area, are passed over.
        if (!qobject_cast<QAbstractButton *>(control) && !qobject_cast<QComboBox *>(control)
            && !qobject_cast<QLineEdit *>(control))
            continue;
        ++checked;
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
    // Keeps the test from passing on an empty or nearly empty list if the filters or the page
    // change.
    QVERIFY(checked > 10);
}

void TestSettingsScreen::toolHealth_data()
{
    QTest::addColumn<ToolStatus::Tool>("tool");
    // Says which kind of executable the row is given; the test turns it into a path.
    QTest::addColumn<QString>("stand"); // own, system, real, missing, fails
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("warning");

    using Tool = ToolStatus::Tool;
    QTest::newRow("yt-dlp, own copy") << Tool::ytdlp << u"own"_s << u"settings.health.ytdlpOwnCopy"_s << false;
    QTest::newRow("yt-dlp, the system's") << Tool::ytdlp << u"real"_s << u"settings.health.ytdlpSystemCopy"_s << false;
    QTest::newRow("yt-dlp missing") << Tool::ytdlp << u"missing"_s << u"settings.health.ytdlpMissing"_s << true;
    QTest::newRow("ffmpeg present") << Tool::ffmpeg << u"real"_s << u"settings.health.ffmpegFound"_s << false;
    QTest::newRow("ffmpeg missing") << Tool::ffmpeg << u"missing"_s << u"settings.health.ffmpegMissing"_s << true;
    // A broken tool differs from a missing one: the file is there and starts, but its run fails.
    QTest::newRow("ffmpeg broken") << Tool::ffmpeg << u"fails"_s << u"settings.health.ffmpegBroken"_s << true;
}

void TestSettingsScreen::toolHealth()
{
    QFETCH(ToolStatus::Tool, tool);
    QFETCH(QString, stand);
    QFETCH(QString, key);
    QFETCH(bool, warning);

    // For "missing" the path lies in a folder that does not exist. For "fails" a fake prints a
    // loader error and exits with 127, as a program with a missing library does.
    QString executable;
    if (stand == u"own"_s)
        executable = m_fakeYtdlp;
    else if (stand == u"real"_s)
        executable = tool == ToolStatus::Tool::ytdlp ? FixtureSite::ytDlpPath() : FixtureSite::ffmpegPath();
    else if (stand == u"missing"_s)
        executable = m_dir.filePath(u"nowhere/tool"_s);
    else
        executable = FakeTool(m_dir.path()).printErr("error while loading shared libraries\n").exitWith(127).write(u"broken-ffmpeg"_s);
    Calls calls;
    SettingsServices given = services(calls);
    if (tool == ToolStatus::Tool::ytdlp) {
        // The page calls a copy its own when the path in use is also the own path. The other rows
        // keep the default own path, so the same tool then counts as the system's.
        given.ytdlpPath = executable;
        if (stand == u"own"_s)
            given.ownYtdlpPath = executable;
    } else {
        given.ffmpegPath = executable;
    }
    SettingsView screen(given);
    screen.show();
    auto *health = child<ToolHealthView>(screen, u"toolHealth"_s);
    QLabel *line = health->line(tool);
    if (!health->status(tool)) // a missing tool may be told before the test looks
        QCOMPARE(line->text(), t(u"settings.health.checking", {{u"tool", ToolHealth::executableName(tool)}}));
    // Real tools are started here, so the wait is longer than the default.
    QTRY_VERIFY_WITH_TIMEOUT(health->status(tool).has_value(), 20000);

    const ToolStatus status = *health->status(tool);
    // An install command is known only on some systems; elsewhere the line names the package in a
    // general sentence.
    const QString command = status.installCommand.value_or(
        t(u"settings.health.packageFallback", {{u"package", ToolHealth::packageName(tool)}}));
    // One set of arguments serves all the rows, with the version, the problem and the command
    // taken from the status and not fixed in the test.
    QCOMPARE(line->text(), t(key, {{u"version", status.version}, {u"problem", status.problem}, {u"command", command}}));
    QVERIFY(line->isVisible());
    QCOMPARE(line->palette().color(QPalette::WindowText),
             warning ? SemanticColors::warning(screen.palette()) : SemanticColors::secondary(screen.palette()));
    if (warning && status.installCommand)
        QVERIFY(line->text().contains(u"install "_s + ToolHealth::packageName(tool)));
    // aria2c is only checked for while it is switched on.
    QVERIFY(health->line(ToolStatus::Tool::aria2c)->isHidden());
}

void TestSettingsScreen::jsRuntimeLine_data()
{
    // What the fake yt-dlp prints. The version decides whether the missing runtime is a warning or
    // merely a remark.
    QTest::addColumn<QByteArray>("ytdlpVersion");
    QTest::addColumn<bool>("installWorks");
    QTest::addColumn<QString>("missingKey");

    QTest::newRow("newer yt-dlp, deno installed") << QByteArray("2026.10.26\n") << true << u"settings.jsRuntime.missing"_s;
    QTest::newRow("newer yt-dlp, download fails") << QByteArray("2026.10.26\n") << false << u"settings.jsRuntime.missing"_s;
    // An old yt-dlp does not need a runtime: the line says so in the quiet colour, and later no
    // option is passed even though deno gets installed.
    QTest::newRow("older yt-dlp") << QByteArray("2023.03.04\n") << true << u"settings.jsRuntime.notNeeded"_s;
}

// Without a runtime the line says what that costs and offers deno; once it is installed the
// line names it, and every yt-dlp run of a yt-dlp that takes the option is told to use it.
void TestSettingsScreen::jsRuntimeLine()
{
    QFETCH(QByteArray, ytdlpVersion);
    QFETCH(bool, installWorks);
    QFETCH(QString, missingKey);

    QTemporaryDir folder;
    QTemporaryDir emptySearchPath;
    const QByteArray path = qgetenv("PATH");
    // An empty search path hides a runtime that the machine may have, so each row starts without
    // one. The old value is saved first because later tests look for real tools.
    qputenv("PATH", QFile::encodeName(emptySearchPath.path()));
    // Runs on early returns too. It also clears the process-wide runtime option, which would
    // otherwise be added to later yt-dlp runs.
    const auto restore = qScopeGuard([&path] {
        qputenv("PATH", path);
        JsRuntimeOption::set({});
    });
    const QString ytdlp = FakeTool(folder.path()).printOut(ytdlpVersion).write(u"yt-dlp"_s);
    const QString bin = folder.filePath(u"bin"_s);
    // Given the yt-dlp to ask and the folder in which an installed deno will appear. It is
    // declared before the page, which keeps a pointer to it.
    JsRuntimeState state(ytdlp, bin);
    state.refresh();

    Calls calls;
    SettingsServices given = services(calls);
    given.jsRuntime = &state;
    int installs = 0;
    // Plays the download: it either fails with a message or writes a fake deno into the expected
    // folder and reports its tag. It counts calls, so a double start would show.
    given.installDeno = [&] {
        ++installs;
        if (!installWorks)
            return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("host unreachable")));
        QDir().mkpath(bin);
        FakeTool(bin).printOut("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)\n").write(u"deno"_s);
        return QtFuture::makeReadyFuture(u"v2.9.6"_s);
    };
    SettingsView screen(given);
    screen.show();
    auto *line = child<QLabel>(screen, u"health.jsRuntime"_s);
    auto *get = child<QPushButton>(screen, u"getDeno"_s);
    // The line has its final text only after both the yt-dlp version and the search for a runtime
    // are settled.
    QTRY_VERIFY_WITH_TIMEOUT(state.known(), 20000);
    QCOMPARE(line->text(), t(missingKey));
    QCOMPARE(line->accessibleName(), line->text());
    const bool needed = missingKey == u"settings.jsRuntime.missing"_s;
    QCOMPARE(line->palette().color(QPalette::WindowText),
             needed ? SemanticColors::warning(screen.palette()) : SemanticColors::secondary(screen.palette()));
    // The offer stands in the older row as well: not needed does not mean not available.
    QVERIFY(get->isVisible());
    QCOMPARE(get->accessibleName(), t(u"settings.jsRuntime.get"));
    // Without a runtime no arguments are added for any yt-dlp version.
    QCOMPARE(JsRuntimeOption::arguments(), QStringList());

    // Pressed from the keyboard, so the button must accept focus and act on the space key; one
    // press starts one install.
    get->setFocus();
    QTest::keyClick(get, Qt::Key_Space);
    QCOMPARE(installs, 1);
    auto *message = child<QLabel>(screen, u"getDenoMessage"_s);
    if (!installWorks) {
        // After a failure the exception's text is shown and the button stays, so the user can try
        // again.
        QTRY_COMPARE(message->text(), t(u"settings.jsRuntime.getError", {{u"error", u"host unreachable"_s}}));
        QVERIFY(get->isVisible());
        return;
    }
    QTRY_COMPARE(message->text(), t(u"settings.jsRuntime.installed", {{u"version", u"v2.9.6"_s}}));
    const QString deno = QDir(bin).filePath(u"deno"_s);
    // The message above quotes the download's tag, "v2.9.6", but this line gives "2.9.6", parsed
    // from what the new program prints. So the state has to be refreshed after the install and has
    // to run the file it finds.
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), t(u"settings.jsRuntime.found", {{u"name", u"deno"_s}, {u"version", u"2.9.6"_s}, {u"path", deno}}), 20000);
    QVERIFY(get->isHidden());
    // The first option turns off yt-dlp's own choice of runtimes and the next one names this deno
    // by its full path. An older yt-dlp would reject options it does not know, so there the list
    // stays empty.
    const QStringList expected = needed ? QStringList{u"--no-js-runtimes"_s, u"--js-runtimes"_s, u"deno:"_s + deno} : QStringList();
    QCOMPARE(JsRuntimeOption::arguments(), expected);
}

void TestSettingsScreen::aria2cLineFollowsItsToggle()
{
    Calls calls;
    SettingsView screen(services(calls));
    screen.show();
    auto *health = child<ToolHealthView>(screen, u"toolHealth"_s);
    QLabel *line = health->line(ToolStatus::Tool::aria2c);
    // Nothing has switched aria2c on in this test's own settings file, so its line starts hidden.
    QVERIFY(!line->isVisible());
    child<QCheckBox>(screen, u"useAria2c"_s)->click();
    QVERIFY(line->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(health->status(ToolStatus::Tool::aria2c).has_value(), 20000);
    const ToolStatus status = *health->status(ToolStatus::Tool::aria2c);
    // aria2c may or may not be installed, so the result is compared with Qt's own search and not
    // with a fixed answer. The line names the tool in both cases.
    QCOMPARE(status.state == ToolStatus::State::found, !QStandardPaths::findExecutable(u"aria2c"_s).isEmpty());
    QVERIFY(line->text().startsWith(u"aria2c"_s));
    child<QCheckBox>(screen, u"useAria2c"_s)->click();
    QVERIFY(!line->isVisible());
}

void TestSettingsScreen::hintsGetTheirFullHeight_data()
{
    QTest::addColumn<AppLocale>("locale");
    // The wide window leaves many hints on one line; the narrow one, with longer Vietnamese texts,
    // forces them to wrap.
    QTest::addColumn<int>("width");
    QTest::newRow("English, wide window") << AppLocale::en << 1100;
    QTest::newRow("Vietnamese, narrow window") << AppLocale::vi << 520;
}

// A wrapped hint was given less height than its lines need and lost their tops and bottoms
// (Vietnamese diacritics first).
void TestSettingsScreen::hintsGetTheirFullHeight()
{
    QFETCH(AppLocale, locale);
    QFETCH(int, width);
    // Set before the page is built, so the first layout already measures the texts in that
    // language.
    LocalizationCenter::shared().setLocale(locale);
    Calls calls;
    SettingsView screen(services(calls));
    screen.resize(width, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Counts labels that really take more than one line, so the narrow row cannot pass without
    // testing wrapping.
    int wrapped = 0;
    for (QLabel *label : screen.findChildren<QLabel *>()) {
        if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty())
            continue;
        // For a wrapped label the height it needs depends on the width it was given, so both are
        // read after the layout has settled.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(u"%1: %2 of %3"_s.arg(label->text()).arg(label->height()).arg(label->heightForWidth(label->width()))));
        // One and a half line heights separate one line from two: at a font height of 16 the limit
        // is 24, one line needs about 16 and two about 32.
        if (label->heightForWidth(label->width()) > label->fontMetrics().height() * 3 / 2)
            ++wrapped;
    }
    // The narrow window does wrap some of them.
    if (width < 600)
        QVERIFY(wrapped > 0);
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestSettingsScreen::longFolderIsShortenedInItsMiddle()
{
    const QString folder = m_home.filePath(u"Videos with a rather long folder name/and one more level/Reelhold"_s);
    QVERIFY(QDir().mkpath(folder));
    AppSettings::setOutputDir(folder);
    Calls calls;
    SettingsView screen(services(calls));
    // Too narrow for the long path, so the label has to shorten it.
    screen.resize(700, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto *path = child<ElidedLabel>(screen, u"outputDir"_s);
    QVERIFY(path->text().contains(u"\u2026"_s));
    // The ellipsis must fall between the start and the last folder name, the two parts that tell
    // paths apart. The full path remains in the tool tip.
    QVERIFY(path->text().startsWith(folder.left(4)));
    QVERIFY(path->text().endsWith(u"Reelhold"_s));
    QCOMPARE(path->toolTip(), folder);
}

// The generated main needs only the class declaration, so slots defined further down are still
// part of the run.
QTEST_MAIN(TestSettingsScreen)
// Another screen sends the person to the control that helps with a failure: the page scrolls
// to it and the keyboard is on it.
void TestSettingsScreen::opensAtThePlaceAskedFor_data()
{
    QTest::addColumn<SettingsPlace>("place");
    // For the tools there is no single control to name, so the row gives the section and focus may
    // be on something inside it.
    QTest::addColumn<QString>("within"); // the control's name, or the section that holds it
    QTest::newRow("browser cookies") << SettingsPlace::browserCookies << u"cookiesBrowser"_s;
    QTest::newRow("yt-dlp update") << SettingsPlace::ytdlpUpdate << u"checkYtdlpUpdate"_s;
    QTest::newRow("tools") << SettingsPlace::tools << u"section.ytdlp"_s;
}

void TestSettingsScreen::opensAtThePlaceAskedFor()
{
    QFETCH(SettingsPlace, place);
    QFETCH(QString, within);
    Calls calls;
    AppNavigationState navigation;
    SettingsServices given = services(calls);
    given.navigation = &navigation;
    // The request is made before the page exists, as when another screen sends the user here, so
    // it waits in the navigation state until the page picks it up.
    navigation.openSettings(place);
    SettingsView screen(given);
    screen.resize(640, 240); // far shorter than the page
    screen.show();
    // Keyboard focus needs an active window, so the window is activated and waited for before
    // focus is examined.
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    // The page clears the request when it handles it; left in place, it would pull the user back
    // to the same spot on the next opening.
    QCOMPARE(navigation.pendingSettingsPlace(), std::nullopt); // taken
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget *focused = QApplication::focusWidget();
    auto *target = screen.findChild<QWidget *>(within);
    QVERIFY(target);
    QVERIFY2(focused == target || target->isAncestorOf(focused), qPrintable(focused->objectName()));
    // The region is clipped by the scroll area, so it is empty for a control scrolled out of view.
    // Focus alone would not prove that the page had moved.
    QVERIFY(!focused->visibleRegion().isEmpty());
}

#include "tst_settings_screen.moc"
