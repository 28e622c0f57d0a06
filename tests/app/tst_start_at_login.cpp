// Start at login: the XDG autostart entry (its text, its Exec line for any path, what counts as
// switched on) and the Settings switch that writes and removes it.

#include "AwaitFuture.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/settings/SettingsServices.h"
#include "screens/settings/SettingsView.h"
#include "settings/AppSettings.h"
#include "startup/AutostartEntry.h"
#include "settings/SettingsChanges.h"
#include "shell/ThemeController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Tests the entry's text through static functions first, then the file on disk, then the switch in
// the settings screen. The temporary folder is shared by all the tests, so those that write
// through an AutostartEntry each use their own "config-N" folder in it.
class TestStartAtLogin final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void execValue_data();
    void execValue();
    void entryIsAValidDesktopFile_data();
    void entryIsAValidDesktopFile();
    void whatCountsAsOn_data();
    void whatCountsAsOn();
    void switchingOnAndOff();
    void aFailedWriteIsReported();
    void settingsSwitch_data();
    void settingsSwitch();
    void settingsSwitchShowsAFailure();
    void noSwitchWithoutAnEntry();

private:
    SettingsServices services(AutostartEntry *entry);
    static bool exists(const QString &path) { return QFile::exists(path); }

    QTemporaryDir m_dir;
    // Created in initTestCase() rather than with the class, so that the settings store is already
    // the temporary one by then.
    std::unique_ptr<ThemeController> m_theme;
    QString m_program; // a file standing in for the installed program
};

void TestStartAtLogin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the home folder into the temporary one, so that nothing derived from it reaches the
    // user's own files.
    qputenv("HOME", QFile::encodeName(m_dir.filePath(u"home"_s)));
    // Comes before the first use of the settings, which from here on live in an INI file of this
    // test.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(m_dir.filePath(u"out"_s));
    m_theme = std::make_unique<ThemeController>();
    m_program = m_dir.filePath(u"bin/reelhold"_s);
    QVERIFY(QDir().mkpath(m_dir.filePath(u"bin"_s)));
    QFile program(m_program);
    // Opening for writing creates the file, and an empty one is enough: the tests use its path and
    // never run it.
    QVERIFY(program.open(QIODevice::WriteOnly));
}

void TestStartAtLogin::init()
{
    // The localization center is shared and some tests end in Vietnamese. Without this reset the
    // second row of settingsSwitch() would find a Vietnamese label where it expects the English
    // one.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

SettingsServices TestStartAtLogin::services(AutostartEntry *entry)
{
    // The values are matched to the struct's fields by position, so their order must follow its
    // declaration. The callbacks return futures that are already finished, so the view never waits
    // for real work.
    SettingsServices services {
        m_dir.filePath(u"no-yt-dlp"_s),
        m_dir.filePath(u"own/yt-dlp"_s),
        std::nullopt,
        [](int) { return QtFuture::makeReadyFuture(); },
        [] { return QtFuture::makeReadyFuture(std::optional<QString>()); },
        [] { return QtFuture::makeReadyFuture(true); },
        [](const QString &, const QString &) { return QtFuture::makeReadyFuture(); },
        [] {},
        nullptr,
        m_theme.get(),
        &LocalizationCenter::shared(),
        &SettingsChanges::shared(),
    };
    services.startAtLogin = entry;
    return services;
}

// PROGRAM stands for m_program, whose folder has a new name on each run; execValue() puts the real
// path in both input columns.
void TestStartAtLogin::execValue_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("foundOnPath");
    QTest::addColumn<QString>("exec");

    // The bare name is used only when the lookup finds this very file. Another program of that
    // name, or none, calls for the full path in quotes.
    QTest::newRow("the program the path finds") << u"PROGRAM"_s << u"PROGRAM"_s << u"reelhold"_s;
    QTest::newRow("another program on the path")
        << u"/opt/reelhold/bin/reelhold"_s << u"PROGRAM"_s << uR"("/opt/reelhold/bin/reelhold")"_s;
    QTest::newRow("none on the path") << u"/opt/reelhold/bin/reelhold"_s << QString()
                                      << uR"("/opt/reelhold/bin/reelhold")"_s;
    QTest::newRow("spaces") << u"/home/a b/Reel hold/reelhold"_s << QString()
                            << uR"("/home/a b/Reel hold/reelhold")"_s;
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the value's own escaping then
    // doubles every backslash.
    QTest::newRow("shell characters") << uR"(/tmp/a"b`c$(d)\e;f/reelhold)"_s << QString()
                                      << uR"("/tmp/a\\"b\\`c\\$(d)\\\\e;f/reelhold")"_s;
    // A single '%' would start a field code such as %u in an Exec value, so it is doubled to stay
    // a plain character.
    QTest::newRow("field codes") << u"/tmp/100%u/reelhold"_s << QString() << uR"("/tmp/100%%u/reelhold")"_s;
    // The input holds a real line break, while the raw string expected holds a backslash and the
    // letter n. Written as it is, the break would end the Exec line in the middle of the path.
    QTest::newRow("line break") << u"/tmp/a\nb/reelhold"_s << QString() << uR"("/tmp/a\nb/reelhold")"_s;
}

void TestStartAtLogin::execValue()
{
    QFETCH(QString, executable);
    QFETCH(QString, foundOnPath);
    QFETCH(QString, exec);
    executable.replace(u"PROGRAM"_s, m_program);
    foundOnPath.replace(u"PROGRAM"_s, m_program);
    QCOMPARE(AutostartEntry::execValue(executable, foundOnPath), exec);
}

void TestStartAtLogin::entryIsAValidDesktopFile_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("on the path") << m_program;
    // Adds further characters that mean something to a shell, to see that quoting covers them
    // without an escape the validator would reject.
    QTest::newRow("shell characters") << uR"(/tmp/a "b`c$(d)\e;f|g&h<i>*?#~'%/reelhold)"_s;
}

// The desktop's own validator reads the entry as the desktop will: well-formed, its Exec
// properly quoted.
void TestStartAtLogin::entryIsAValidDesktopFile()
{
    QFETCH(QString, executable);
    // The second argument is what a path lookup would have found. The first row therefore yields
    // the bare name and the second the quoted full path.
    const QByteArray text = AutostartEntry::contents(executable, m_program);
    // The line break in front ties the key to the start of a line, and the one after
    // "--background" below ties that argument to the end of its line.
    QVERIFY(text.contains("\nExec="));
    QVERIFY(text.contains(" --background\n"));
    QVERIFY(AutostartEntry::startsAtLogin(text));

    const QString path = m_dir.filePath(u"org.reelhold.Reelhold.desktop"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Writes out the buffered text; the validator is another process and would otherwise read an
    // empty or partial file.
    file.close();
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(u"desktop-file-validate"_s, {path});
    // Also false if the validator cannot be started, so the test needs that tool to be installed.
    QVERIFY(validate.waitForFinished(20000));
    const QString report = QString::fromLocal8Bit(validate.readAll());
    // The report has to be empty as well, so remarks that leave the exit code at 0 fail the test
    // too. Both output channels were merged above so that none is missed.
    QVERIFY2(validate.exitCode() == 0 && report.isEmpty(), qPrintable(report + QString::fromUtf8(text)));
}

void TestStartAtLogin::whatCountsAsOn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("on");

    // The rows change the text the class really writes, so they follow along when that text
    // changes.
    const QByteArray ours = AutostartEntry::contents(m_program, m_program);
    QTest::newRow("ours") << ours << true;
    QTest::newRow("hidden by the desktop") << ours + "Hidden=true\n" << false;
    // Works on a copy, because replace() changes the array in place. If the key were missing from
    // the entry nothing would be replaced, the text would still count as on, and this row would
    // fail.
    QTest::newRow("switched off in GNOME") << QByteArray(ours).replace("X-GNOME-Autostart-enabled=true",
                                                                       "X-GNOME-Autostart-enabled=false")
                                           << false;
    // The same line as in the row before last but one group further down, where it says nothing
    // about the entry itself.
    QTest::newRow("Hidden in another group") << ours + "[Desktop Action x]\nHidden=true\n" << true;
    // Without a command there is nothing to start, so the entry counts as off although nothing
    // disables it.
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=Reelhold\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestStartAtLogin::whatCountsAsOn()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, on);
    QCOMPARE(AutostartEntry::startsAtLogin(text), on);
}

void TestStartAtLogin::switchingOnAndOff()
{
    const QString path = m_dir.filePath(u"config-1/autostart/org.reelhold.Reelhold.desktop"_s);
    AutostartEntry entry(path, m_program);
    // Neither the file nor its folder exists yet: that reads as off, not as an error.
    QCOMPARE(awaitResult(entry.isEnabled()), false);

    // Asked for one after the other without waiting: done in that order.
    QFuture<void> on = entry.setEnabled(true);
    // If this removal could overtake its neighbours and run last, the file would be gone at the
    // end. Waiting for the third request alone must be enough to find the first two finished.
    QFuture<void> off = entry.setEnabled(false);
    QFuture<void> onAgain = entry.setEnabled(true);
    awaitResult(onAgain);
    QVERIFY(on.isFinished() && off.isFinished());
    QVERIFY(exists(path));
    QCOMPARE(awaitResult(entry.isEnabled()), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected text repeats the path lookup, so the comparison holds whether or not the
    // machine has a reelhold installed.
    QCOMPARE(file.readAll(), AutostartEntry::contents(m_program, QStandardPaths::findExecutable(u"reelhold"_s)));

    awaitResult(entry.setEnabled(false));
    QVERIFY(!exists(path));
    QCOMPARE(awaitResult(entry.isEnabled()), false);
    awaitResult(entry.setEnabled(false)); // nothing to remove is not an error
}

void TestStartAtLogin::aFailedWriteIsReported()
{
    // A file where the autostart folder would go: the folder cannot be made.
    QFile blocker(m_dir.filePath(u"config-2"_s));
    // A regular file in the middle of the path stops the folder from being made even for root,
    // whom missing write permission would not stop.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(m_dir.filePath(u"config-2/autostart/org.reelhold.Reelhold.desktop"_s), m_program);
    const std::optional<std::runtime_error> error = awaitError<std::runtime_error>(entry.setEnabled(true));
    QVERIFY(error);
    // The message has to name the path, so that the user can see where the write failed.
    QVERIFY2(QString::fromLocal8Bit(error->what()).contains(u"config-2"_s), error->what());
    // A failed request leaves the state as it was, and reading it afterwards still works.
    QCOMPARE(awaitResult(entry.isEnabled()), false);
}

void TestStartAtLogin::settingsSwitch_data()
{
    QTest::addColumn<bool>("onAtFirst");
    QTest::newRow("off at first") << false;
    QTest::newRow("on at first") << true;
}

void TestStartAtLogin::settingsSwitch()
{
    QFETCH(bool, onAtFirst);
    // The two rows get "config-3-on" and "config-3-off", so neither finds the file the other has
    // left.
    const QString path =
        m_dir.filePath(u"config-3-%1/autostart/org.reelhold.Reelhold.desktop"_s.arg(onAtFirst ? u"on" : u"off"));
    AutostartEntry entry(path, m_program);
    if (onAtFirst)
        awaitResult(entry.setEnabled(true));

    SettingsView screen(services(&entry));
    auto *toggle = screen.findChild<QCheckBox *>(u"startAtLogin"_s);
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), u"Start at login"_s);
    // Reading runs in the background and the switch is disabled until it ends, so its check mark
    // means nothing before this point.
    QTRY_VERIFY(toggle->isEnabled()); // once the entry has been read
    QCOMPARE(toggle->isChecked(), onAtFirst);

    toggle->click();
    // Being enabled again is the sign that the write is over, and only then is the file looked at.
    // Starting from off, the first click creates the file and the second removes it.
    QTRY_VERIFY(toggle->isEnabled());
    QCOMPARE(exists(path), !onAtFirst);
    toggle->click();
    QTRY_VERIFY(toggle->isEnabled());
    QCOMPARE(exists(path), onAtFirst);
    QVERIFY(!screen.findChild<QLabel *>(u"startAtLoginError"_s)->isVisible());

    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // The existing check box changes its text in place; the view is not built anew for another
    // language.
    QCOMPARE(toggle->text(), u"Khởi động khi đăng nhập"_s);
}

void TestStartAtLogin::settingsSwitchShowsAFailure()
{
    QFile blocker(m_dir.filePath(u"config-4"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(m_dir.filePath(u"config-4/autostart/org.reelhold.Reelhold.desktop"_s), m_program);
    SettingsView screen(services(&entry));
    // Needed for the check on the error label: isVisible() is true only when the parents are shown
    // too.
    screen.show();
    auto *toggle = screen.findChild<QCheckBox *>(u"startAtLogin"_s);
    auto *error = screen.findChild<QLabel *>(u"startAtLoginError"_s);
    QTRY_VERIFY(toggle->isEnabled());

    toggle->click();
    // The switch goes back to what the entry is, and says why.
    QTRY_VERIFY(error->isVisible());
    QVERIFY(toggle->isEnabled());
    QVERIFY(!toggle->isChecked());
    QVERIFY2(error->text().startsWith(u"Could not change the login item: "_s), qPrintable(error->text()));
    // The text carries the cause from the failed write, here recognised by the path in it, after
    // the translated opening.
    QVERIFY(error->text().contains(u"config-4"_s));
    // A message already on the screen must follow a change of language, not only those shown
    // later.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    QVERIFY2(error->text().startsWith(u"Không thể thay đổi"_s), qPrintable(error->text()));
}

void TestStartAtLogin::noSwitchWithoutAnEntry()
{
    SettingsView screen(services(nullptr));
    QVERIFY(!screen.findChild<QCheckBox *>(u"startAtLogin"_s));
    // The group box still exists but is hidden, as it would have no switch to offer. isHidden()
    // tests the box's own state; isVisible() would be false anyway, since this view is never
    // shown.
    QVERIFY(screen.findChild<QGroupBox *>(u"section.general"_s)->isHidden());
}

QTEST_MAIN(TestStartAtLogin)
#include "tst_start_at_login.moc"
