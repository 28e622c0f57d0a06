// The main window driven as a person would: type a link of the loopback site into Home,
// fetch, pick a format, download, land on the Queue, and find the finished file.

#include "HomeTestSupport.h"

#include "i18n/LocalizationCenter.h"
#include "screens/home/ActionButton.h"
#include "screens/home/FetchRow.h"
#include "screens/home/FormatTable.h"
#include "screens/home/FormatTableModel.h"
#include "screens/home/HomeView.h"
#include "screens/home/InfoSection.h"
#include "settings/AppSettings.h"
#include "shell/ContentView.h"
#include "shell/MainWindow.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// initTestCase() makes the fixture site and the settings folder, and the one test then uses both.
// The folder holds the settings file as well as the downloads, so a run leaves nothing behind in
// the person's own settings or videos.
class TestHomeWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pasteFetchPickDownload();

private:
    FixtureSite m_site;
    QTemporaryDir m_dir;
};

void TestHomeWindow::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(m_dir.filePath(u"Videos"_s));
    LocalizationCenter::shared().setLocale(AppLocale::en);
    QVERIFY(m_site.setVideo(u"concert"_s, u"Evening Concert"_s));
}

void TestHomeWindow::pasteFetchPickDownload()
{
    HomeHarness harness;
    ScreenFactories screens;
    HomeView *home = nullptr;
    // The main window calls this factory itself, and the lambda keeps the pointer it hands over.
    // That is why home is checked for null only after the window has been built.
    screens.home = [&] {
        home = new HomeView(new HomeViewModel(harness.dependencies()), harness.navigation,
                            LocalizationCenter::shared());
        return home;
    };
    MainWindow window(harness.navigation, nullptr, screens);
    window.resize(1000, 800);
    window.show();
    // Mouse and key events need a window that is really on screen, so nothing is typed before it
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(home && home->isVisible());

    QLineEdit *field = home->fetchRow()->linkField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, m_site.videoUrl(u"concert"_s));
    QTest::keyClick(field, Qt::Key_Return);

    InfoSection *info = home->infoSection();
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    // The 240p format has no audio: the download merges it with the best audio track.
    QListView *table = info->videoTable()->view();
    const QModelIndex row = table->model()->index(1, 0);
    // Confirms that row 1 holds the format the test means to pick, so a change in sorting fails
    // here and not later at the selector.
    QCOMPARE(row.data(FormatTableModel::FormatIdRole).toString(), u"dash-1"_s);
    // An item view takes its mouse events on the viewport, and visualRect() is in viewport
    // coordinates, so the click goes there.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(row).center());
    QTest::mouseClick(info->downloadButton(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(harness.navigation.selectedSection(), SidebarSection::queue, 30000);
    QVERIFY(window.contentView()->currentScreen() != home);
    QCOMPARE(harness.starter.requests.size(), 1);
    // In yt-dlp's selector syntax this asks for dash-1 merged with the best audio, or for the best
    // single file if that pair cannot be had.
    QCOMPARE(harness.starter.requests.first().formatSelector, u"dash-1+bestaudio/best"_s);

    // Reads the store and not the Queue screen, so it holds only once the completed status has
    // been saved.
    const auto finished = [&] {
        const QList<Download> records = harness.downloads.list();
        return records.size() == 1 && records.first().status == DownloadStatus::completed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
    const Download record = harness.downloads.list().first();
    QCOMPARE(record.title, u"Evening Concert"_s);
    QVERIFY(record.outputPath);
    QVERIFY2(QFileInfo(*record.outputPath).isFile(), qPrintable(*record.outputPath));
    // absolutePath() of a file is the folder that holds it, so this compares the download's folder
    // with the configured one.
    QCOMPARE(QFileInfo(*record.outputPath).absolutePath(), QDir(m_dir.filePath(u"Videos"_s)).absolutePath());
    QVERIFY(QFileInfo(*record.outputPath).size() > 0);
}

QTEST_MAIN(TestHomeWindow)
#include "tst_home_window.moc"
