/*
 * Drives the real folder-warning panel through its visible results: a stored output folder is
 * checked in the background, a problem shows the box with its text and buttons, and a usable
 * folder hides it. A test stores a folder, builds the panel in a window through the shared helper,
 * waits for the first answer, then acts as the user or as another part of the application. The
 * settings store, the home folder and the interface language are process-wide, so they are
 * redirected once at the start and the language is put back to English by the tests that change
 * it.
 */
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "i18n/QtTextsTranslator.h"
#include "i18n/StringsTable.h"
#include "screens/shared/OutputDirWarningView.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

// Test rows are stored by meta-type, which is how these enums travel through addColumn and QFETCH.
Q_DECLARE_METATYPE(OutputDirProblem::Kind)
Q_DECLARE_METATYPE(AppLocale)

namespace {

// Panels made by a test, in a window of their own so that activation can be played out.
struct Window
{
    // Declared before the layout, whose initialiser takes this widget's address.
    QWidget widget;
    // Adding a panel here also makes the widget its parent, while the test keeps a unique_ptr to
    // it. The tests declare the Window first, so the panel is destroyed first and leaves its
    // parent; the other order would delete it twice.
    QVBoxLayout *layout = new QVBoxLayout(&widget);
};

// Polls the active modal widget for up to qWaitFor's default five seconds, since the chooser
// appears only once events run. Another kind of modal window fails the cast and polling goes on; a
// null result means that no chooser came.
QFileDialog *openChooser()
{
    QFileDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return dialog != nullptr;
        }))
        return nullptr;
    return dialog;
}

} // namespace

class TestOutputDirWarning final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void usableFolderShowsNoBoxAndTakesNoSpace();
    void problems_data();
    void problems();
    void accessButtonLeadsToTheFolder();
    void returningToTheApplicationAfterAFixHidesTheBox();
    void cancellingTheChooserChangesNothing();
    void chooserSpeaksTheInterfaceLanguage_data();
    void chooserSpeaksTheInterfaceLanguage();
    void choosingAFolderStoresItAndChecksAgain();
    void anOlderSlowerCheckNeverOverwritesANewerOne();
    void changesMadeElsewhereAreChecked();
    void nearestExistingFolder();

private:
    // Builds the path without touching the disk, so a test can name a folder that does not exist
    // yet.
    QString home(const QString &relative) const { return QDir(m_home.path()).filePath(relative); }
    // A panel on the real check, waiting for its first answer.
    std::unique_ptr<OutputDirWarningView> checkedPanel(OutputDirWarningView::Collaborators collaborators,
                                                       Window &window);

    // Stands in for the user's home and is shared by the tests, so each uses its own folder names
    // below it.
    QTemporaryDir m_home;
    QTemporaryDir m_settingsDir;
};

// The order matters: the home folder and the store are redirected before a panel exists, so no
// check or write reaches the real user's folders or settings.
void TestOutputDirWarning::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Folders under "home" are shown with "~".
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // The "~" in the expected messages relies on Qt reading the variable just set.
    QCOMPARE(QDir::homePath(), m_home.path());
    AppSettings::setStore(std::make_shared<QSettings>(m_settingsDir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Runs before each test function and each data row, so a bad folder left by the previous one is
// not what the next one starts from.
void TestOutputDirWarning::init()
{
    AppSettings::setOutputDir(home(u"Downloads"_s));
}

// Shows a new panel and returns it once its first check has reported, or null after ten seconds.
// The collaborators are a parameter so that a test can replace the check or the action behind the
// access button.
std::unique_ptr<OutputDirWarningView> TestOutputDirWarning::checkedPanel(
    OutputDirWarningView::Collaborators collaborators, Window &window)
{
    auto panel = std::make_unique<OutputDirWarningView>(SettingsChanges::shared(), std::move(collaborators));
    // The spy's wait counts only signals that arrive while it waits, so this relies on the first
    // answer coming through the event loop and not from inside show().
    QSignalSpy finished(panel.get(), &OutputDirWarningView::checkFinished);
    window.layout->addWidget(panel.get());
    window.widget.show();
    if (!finished.wait(10000))
        return nullptr;
    return panel;
}

void TestOutputDirWarning::usableFolderShowsNoBoxAndTakesNoSpace()
{
    Window window;
    window.layout->addWidget(new QLabel(u"above"_s));
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);
    auto *below = new QLabel(u"below"_s);
    window.layout->addWidget(below);
    // The window is already visible, and a child added to it now is not shown at once. Still
    // hidden, it would be left out of the size hint compared below.
    below->show();
    QVERIFY(!panel->problem());
    QVERIFY(panel->isHidden());

    Window without;
    without.layout->addWidget(new QLabel(u"above"_s));
    without.layout->addWidget(new QLabel(u"below"_s));
    // Equal hints prove that the hidden panel adds neither height nor an extra layout gap between
    // the two labels.
    QCOMPARE(window.widget.sizeHint(), without.widget.sizeHint());
}

void TestOutputDirWarning::problems_data()
{
    QTest::addColumn<QString>("folder");    // below the home folder
    QTest::addColumn<bool>("denyAccess");   // the check answers accessDenied (tests may run as root)
    QTest::addColumn<OutputDirProblem::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accessButton");

    // The folder is stored as an absolute path below the temporary home, and the message shortens
    // it: home + "/a-file/Movies" becomes "~/a-file/Movies".
    const QString blocked = u"~/a-file/Movies"_s;
    // A regular file sits where a parent folder is needed, so the real check gets the system's
    // "Not a directory", which the message quotes as its reason.
    QTest::newRow("unreachable") << u"a-file/Movies"_s << false << OutputDirProblem::Kind::unreachable
                                 << t(u"outputDir.unreachable", {{u"folder", blocked}, {u"reason", u"Not a directory"}})
                                 << false;
    QTest::newRow("access denied") << u"Private/Movies"_s << true << OutputDirProblem::Kind::accessDenied
                                   << t(u"outputDir.accessDenied", {{u"folder", u"~/Private/Movies"}}) << true;
}

void TestOutputDirWarning::problems()
{
    QFETCH(QString, folder);
    QFETCH(bool, denyAccess);
    QFETCH(OutputDirProblem::Kind, kind);
    QFETCH(QString, message);
    QFETCH(bool, accessButton);

    // Makes the file that blocks "a-file/Movies". The access-denied row has it too, but its folder
    // lies elsewhere and its check is replaced.
    QFile regular(home(u"a-file"_s));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    AppSettings::setOutputDir(home(folder));
    OutputDirWarningView::Collaborators collaborators = OutputDirWarningView::Collaborators::platform();
    // Only the check is swapped; the other platform collaborator stays. Real permissions would not
    // do here, because root passes them.
    if (denyAccess)
        collaborators.check = [](const QString &) { return OutputDirProblem::accessDenied(); };

    Window window;
    auto panel = checkedPanel(collaborators, window);
    QVERIFY(panel);
    QVERIFY(panel->problem());
    QCOMPARE(panel->problem()->kind, kind);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->messageLabel()->text(), message);
    QCOMPARE(panel->chooseFolderButton()->isVisible(), true);
    QCOMPARE(panel->accessButton()->isVisible(), accessButton);
    QCOMPARE(panel->chooseFolderButton()->text(), t(u"outputDir.chooseFolder"));
    QVERIFY(!panel->accessButton()->accessibleName().isEmpty());

    // The message follows the language.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // The new text is read straight after the switch, with no event loop in between, so the panel
    // has to redraw from within setLocale.
    QVERIFY(panel->messageLabel()->text() != message);
    QCOMPARE(panel->chooseFolderButton()->text(), t(u"outputDir.chooseFolder"));
    LocalizationCenter::shared().setLocale(AppLocale::en);
    QCOMPARE(panel->messageLabel()->text(), message);
}

void TestOutputDirWarning::accessButtonLeadsToTheFolder()
{
    // Nothing creates this folder: the check is replaced by a fixed answer, and the opener only
    // records the path it is handed.
    AppSettings::setOutputDir(home(u"Locked/Movies"_s));
    QString opened;
    Window window;
    auto panel = checkedPanel({[](const QString &) { return OutputDirProblem::accessDenied(); },
                               [&opened](const QString &folder) { opened = folder; }},
                              window);
    QVERIFY(panel);
    QTest::mouseClick(panel->accessButton(), Qt::LeftButton);
    QCOMPARE(opened, home(u"Locked/Movies"_s));
}

void TestOutputDirWarning::returningToTheApplicationAfterAFixHidesTheBox()
{
    // A regular file named "blocker" makes "blocker/Movies" impossible to create until the file
    // gives way to a folder.
    QFile regular(home(u"blocker"_s));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    AppSettings::setOutputDir(home(u"blocker/Movies"_s));
    Window window;
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);
    QVERIFY(panel->isVisible());

    // The user leaves, fixes the folder elsewhere, and comes back: nothing else happens.
    // (The offscreen platform has no other application to switch to: its notice is sent here.)
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // The fix: the same name turns from a file into a folder, so the next check can succeed.
    QVERIFY(QFile::remove(home(u"blocker"_s)));
    QVERIFY(QDir(m_home.path()).mkpath(u"blocker"_s));
    // Gives a stray check time to run. The box must still be there, as the change on disk alone
    // triggers nothing; becoming active does.
    QTest::qWait(100);
    QVERIFY(panel->isVisible());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTRY_VERIFY(panel->isHidden());
    QVERIFY(!panel->problem());
}

void TestOutputDirWarning::cancellingTheChooserChangesNothing()
{
    const QString unusable = u"/media/reelhold-nobody/Gone/Movies"_s;
    AppSettings::setOutputDir(unusable);
    Window window;
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);
    QCOMPARE(panel->problem(), OutputDirProblem::volumeMissing());
    QCOMPARE(panel->messageLabel()->text(), t(u"outputDir.volumeMissing", {{u"folder", unusable}}));
    // The check must report the missing volume without creating its mount folder, or the next
    // check would find an ordinary directory there.
    QVERIFY(!QFileInfo::exists(u"/media/reelhold-nobody"_s));

    // Made after the first answer, so a count of zero at the end means that cancelling started no
    // second check.
    QSignalSpy finished(panel.get(), &OutputDirWarningView::checkFinished);
    QTest::mouseClick(panel->chooseFolderButton(), Qt::LeftButton);
    QFileDialog *chooser = openChooser();
    QVERIFY(chooser);
    QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
    chooser->reject();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Leaves time for a late write or check, which the comparisons below would then catch.
    QTest::qWait(100);
    QCOMPARE(AppSettings::outputDir(), unusable);
    QCOMPARE(finished.count(), 0);
    QVERIFY(panel->isVisible());
}

void TestOutputDirWarning::chooserSpeaksTheInterfaceLanguage_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::newRow("en") << AppLocale::en;
    QTest::newRow("vi") << AppLocale::vi;
}

// Qt has no Vietnamese of its own: without the application's texts the chooser opened from a
// Vietnamese window would speak English.
void TestOutputDirWarning::chooserSpeaksTheInterfaceLanguage()
{
    QFETCH(AppLocale, locale);
    QtTextsTranslator translator;
    QCoreApplication::installTranslator(&translator);
    LocalizationCenter::shared().setLocale(locale);
    // A failed comparison returns from the test early; the guard still removes the translator and
    // restores English for the tests that follow. It is declared after the translator, so it runs
    // while that still exists.
    const auto restore = qScopeGuard([&translator] {
        QCoreApplication::removeTranslator(&translator);
        LocalizationCenter::shared().setLocale(AppLocale::en);
    });
    AppSettings::setOutputDir(u"/media/reelhold-nobody/Gone/Movies"_s);
    Window window;
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);

    QTest::mouseClick(panel->chooseFolderButton(), Qt::LeftButton);
    QFileDialog *chooser = openChooser();
    QVERIFY(chooser);
    // Runs before the panel and its window are destroyed, so the chooser is closed on early
    // returns as well.
    const auto close = qScopeGuard([chooser] { chooser->reject(); });
    QCOMPARE(chooser->windowTitle(), t(u"qt.fileDialog.findFolder"));
    // These object names belong to Qt's own widget dialog, so the test depends on that dialog
    // being used and not a native one.
    QCOMPARE(chooser->findChild<QLabel *>(u"lookInLabel"_s)->text(), t(u"qt.fileDialog.lookIn"));
    QCOMPARE(chooser->findChild<QLabel *>(u"fileNameLabel"_s)->text(), t(u"qt.fileDialog.folder"));
    const QDialogButtonBox *buttons = chooser->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), t(u"qt.cancel"));
    const QList<QAbstractButton *> accept = buttons->buttons();
    // The accepting button is looked for by its text among the box's buttons, not by a standard
    // role.
    QVERIFY(std::any_of(accept.cbegin(), accept.cend(), [](const QAbstractButton *button) {
        return button->text() == t(u"qt.fileDialog.choose");
    }));
    QCOMPARE(chooser->findChild<QAbstractButton *>(u"backButton"_s)->toolTip(), t(u"qt.fileDialog.back"));
    // Every text handed to Qt is in both tables.
    for (const QStringView key : QtTextsTranslator::keys()) {
        // Both tables are asked directly, so a key absent from one language fails here by name.
        for (const AppLocale language : {AppLocale::en, AppLocale::vi})
            QVERIFY2(Localization::table(language).find(key.toString()), qPrintable(key.toString()));
    }
}

void TestOutputDirWarning::choosingAFolderStoresItAndChecksAgain()
{
    AppSettings::setOutputDir(u"/media/reelhold-nobody/Gone/Movies"_s);
    Window window;
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);
    QVERIFY(panel->isVisible());

    const QString chosen = home(u"Chosen"_s);
    QVERIFY(QDir().mkpath(chosen));
    QTest::mouseClick(panel->chooseFolderButton(), Qt::LeftButton);
    QFileDialog *chooser = openChooser();
    QVERIFY(chooser);
    // The folder is entered first and then selected, so that accept has a selection to return.
    chooser->setDirectory(chosen);
    chooser->selectFile(chosen);
    static_cast<QDialog *>(chooser)->accept(); // the chooser's own accept, reached through QDialog
    QTRY_COMPARE(AppSettings::outputDir(), chosen);
    // The second half of the path: the stored choice starts a new check, and its good answer hides
    // the box.
    QTRY_VERIFY(panel->isHidden());
}

void TestOutputDirWarning::anOlderSlowerCheckNeverOverwritesANewerOne()
{
    const QString slow = home(u"Slow"_s);
    const QString fast = home(u"Fast"_s);
    AppSettings::setOutputDir(fast);
    // The check blocks on this semaphore while the test goes on running, so it works on another
    // thread. Shared ownership keeps the semaphore alive for a check that ends after this function
    // does.
    auto release = std::make_shared<QSemaphore>();
    // Whatever happens below, the slow check ends before the test does.
    const auto releaseAtEnd = qScopeGuard([release] { release->release(); });
    // Written by the checking thread and read by the test's, hence atomic.
    auto slowAnswered = std::make_shared<std::atomic<bool>>(false);
    OutputDirWarningView::Collaborators collaborators {
        [=](const QString &folder) -> std::optional<OutputDirProblem> {
            // The two answers differ on purpose: the fast folder has a problem and the slow one
            // has none, so a late slow answer that got through would hide the box.
            if (folder != slow)
                return OutputDirProblem::volumeMissing();
            release->acquire();
            *slowAnswered = true;
            return std::nullopt;
        },
        [](const QString &) {},
    };
    Window window;
    auto panel = checkedPanel(collaborators, window);
    QVERIFY(panel);

    QSignalSpy finished(panel.get(), &OutputDirWarningView::checkFinished);
    AppSettings::setOutputDir(slow); // hangs on its volume
    // Lets the slow check start and block before the newer one is asked for.
    QTest::qWait(50);
    AppSettings::setOutputDir(fast); // answers at once
    QVERIFY(finished.wait());
    QCOMPARE(panel->problem(), OutputDirProblem::volumeMissing());

    release->release();
    QTRY_VERIFY(slowAnswered->load());
    // The slow answer now exists; this gives it time to reach the panel, where it must be dropped.
    QTest::qWait(100);
    // Still one signal, the fast check's: an outdated answer is not even announced as finished.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(panel->problem(), OutputDirProblem::volumeMissing());
    QVERIFY(panel->isVisible());
}

void TestOutputDirWarning::changesMadeElsewhereAreChecked()
{
    // Home's panel follows a folder chosen on the Settings screen.
    AppSettings::setOutputDir(u"/media/reelhold-nobody/Gone/Movies"_s);
    Window window;
    auto panel = checkedPanel(OutputDirWarningView::Collaborators::platform(), window);
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    AppSettings::setOutputDir(home(u"Elsewhere"_s));
    QTRY_VERIFY(panel->isHidden());
    // The test never created this folder, so accepting a usable place also brings it into being.
    QVERIFY(QFileInfo(home(u"Elsewhere"_s)).isDir());

    // An empty setting: the Downloads folder is checked, and the panel stays quiet.
    AppSettings::setOutputDir(QString());
    QTRY_VERIFY(!AppSettings::outputDir().isEmpty());
    QCOMPARE(AppSettings::outputDir(), AppSettings::downloadsFolder());
}

void TestOutputDirWarning::nearestExistingFolder()
{
    QVERIFY(QDir(m_home.path()).mkpath(u"x/y"_s));
    QCOMPARE(OutputDirWarningView::nearestExistingFolder(home(u"x/y"_s)), home(u"x/y"_s));
    // Two missing levels are climbed: "deeper", then "gone", ending at x/y, which exists.
    QCOMPARE(OutputDirWarningView::nearestExistingFolder(home(u"x/y/gone/deeper"_s)), home(u"x/y"_s));
    // With nothing on the way existing, the climb stops at the root.
    QCOMPARE(OutputDirWarningView::nearestExistingFolder(u"/reelhold-nowhere/at/all"_s), u"/"_s);
    QCOMPARE(OutputDirWarningView::abbreviatedFolder(m_home.path()), u"~"_s);
    QCOMPARE(OutputDirWarningView::abbreviatedFolder(home(u"Videos"_s)), u"~/Videos"_s);
    // The home path is a prefix of this text but not a parent folder of it, so a plain text match
    // would wrongly give "~-other/Videos".
    QCOMPARE(OutputDirWarningView::abbreviatedFolder(m_home.path() + u"-other/Videos"_s),
             m_home.path() + u"-other/Videos"_s);
    QCOMPARE(OutputDirWarningView::abbreviatedFolder(QString()), QString());
}

// Makes a main with a QApplication, which widgets need. The generated include after it holds the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestOutputDirWarning)
#include "tst_output_dir_warning.moc"
