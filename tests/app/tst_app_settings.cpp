/*
 * Checks how AppSettings turns stored values into usable ones and how it judges an output folder.
 * Every test function or data row gets a new temporary folder with its own INI file, installed
 * through AppSettings::setStore by init and taken out again by cleanup. Folder checks return an
 * optional OutputDirProblem, which describe turns into one line of text for comparison. The
 * program can also act as its own helper: refusedForUnprivilegedUser, when run as root, starts a
 * copy of it under another user, and main then does a single folder check and prints the result
 * instead of running the tests.
 */
#include "settings/AppSettings.h"
#include "domain/FileSystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Lets a std::exception_ptr travel in a QVariant, which is how QtTest holds the columns of a data
// table.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

const QString kHelperMode = u"--probe-output-dir"_s;

// Flattens the result into one line, so that tests can compare it with QCOMPARE and the helper
// process can print it. No problem becomes "usable", and a reason is added just for unreachable,
// as in "unreachable: disk on fire".
QString describe(const std::optional<OutputDirProblem> &problem)
{
    if (!problem)
        return u"usable"_s;
    switch (problem->kind) {
    case OutputDirProblem::Kind::accessDenied:
        return u"accessDenied"_s;
    case OutputDirProblem::Kind::volumeMissing:
        return u"volumeMissing"_s;
    case OutputDirProblem::Kind::unreachable:
        return u"unreachable: "_s + problem->reason;
    }
    return {};
}

// The wording of an error differs between systems, so expected texts are asked for at run time
// instead of being written out.
QString platformText(int errorCode)
{
    return QString::fromStdString(std::generic_category().message(errorCode));
}

// The reading rules, each under a name a table row can use; absent values become an invalid
// QVariant.
QVariant optionalValue(const std::optional<QString> &value)
{
    // An optional that holds an empty string still gives a valid QVariant, so the tables can tell
    // "set to nothing" from "not set".
    return value ? QVariant(*value) : QVariant();
}

const std::map<QString, std::function<QVariant()>> &readers()
{
    // Built on the first call and kept. The entries are functions, not values, so each lookup
    // reads whatever store is installed at that moment.
    static const std::map<QString, std::function<QVariant()>> all = {
        {u"cookiesBrowser"_s, [] { return optionalValue(AppSettings::cookiesBrowser()); }},
        {u"cookiesFile"_s, [] { return optionalValue(AppSettings::cookiesFile()); }},
        {u"rateLimit"_s, [] { return optionalValue(AppSettings::rateLimit()); }},
        {u"subtitleLanguages"_s, [] { return QVariant(AppSettings::subtitleLanguages()); }},
        {u"clipboardSuggestions"_s, [] { return QVariant(AppSettings::clipboardSuggestions()); }},
        {u"notificationsEnabled"_s, [] { return QVariant(AppSettings::notificationsEnabled()); }},
        {u"outputFormat"_s, [] { return QVariant(AppSettings::outputFormat()); }},
        {u"embedMetadata"_s, [] { return QVariant(AppSettings::embedMetadata()); }},
        {u"useAria2c"_s, [] { return QVariant(AppSettings::useAria2c()); }},
        {u"maxConcurrentDownloads"_s, [] { return QVariant(AppSettings::maxConcurrentDownloads()); }},
        {u"theme"_s, [] { return QVariant(AppSettings::theme()); }},
        {u"locale"_s, [] { return optionalValue(AppSettings::locale()); }},
        {u"outputDir"_s, [] { return QVariant(AppSettings::outputDir()); }},
        {u"cookiesBrowserChoice"_s, [] { return QVariant(AppSettings::cookiesBrowserChoice()); }},
        {u"rateLimitMBs"_s, [] { return QVariant(AppSettings::rateLimitMBs()); }},
        {u"subtitleLanguagesText"_s, [] { return QVariant(AppSettings::subtitleLanguagesText()); }},
    };
    return all;
}

// Gives back a null pointer when `failing` throws nothing; permissionClassification checks for
// that before it uses the error.
std::exception_ptr capture(const std::function<void()> &failing)
{
    try {
        failing();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// `inner` wrapped by another layer's exception, the way std::throw_with_nested reports it.
std::exception_ptr wrapped(std::exception_ptr inner, const char *outerMessage)
{
    // throw_with_nested stores the exception being handled, so `inner` has to be thrown and caught
    // first. The outer layer is a plain runtime_error without a code; the code can be found only
    // by following the nesting.
    return capture([&] {
        try {
            std::rethrow_exception(inner);
        } catch (...) {
            std::throw_with_nested(std::runtime_error(outerMessage));
        }
    });
}

// The word "write" becomes a prefix of what(), while the expected texts hold the platform's
// message alone, so a reason copied from what() would fail the comparison.
std::exception_ptr systemError(int errorCode, const std::error_category &category = std::generic_category())
{
    return std::make_exception_ptr(std::system_error(errorCode, category, "write"));
}

// A real refusal from the kernel, which even root gets: a hard link to a folder.
std::exception_ptr kernelRefusal(const QString &folder)
{
    const QByteArray from = QFile::encodeName(folder);
    const QByteArray to = QFile::encodeName(folder + u"/hard-link"_s);
    if (::link(from.constData(), to.constData()) == 0)
        return {};
    return std::make_exception_ptr(std::system_error(errno, std::generic_category(), "link"));
}

// The helper mode: run as another user by the test itself, prints one line.
int probeOutputDir(const char *path)
{
    const QString result = describe(AppSettings::outputDirProblem(QString::fromLocal8Bit(path)));
    // The parent relies on this shape: it checks the start for "euid=", makes sure the user is not
    // 0 and takes what follows " problem=" as the result. A refused folder is still a successful
    // run, so the exit code stays 0.
    std::printf("euid=%u problem=%s\n", unsigned(::geteuid()), result.toUtf8().constData());
    return 0;
}

} // namespace

// init and cleanup run around every data row, not just around each function, so rows do not see
// one another's settings or folders. Checks return from the function on failure, so a test that
// changes HOME or the working folder puts it back before its next check.
class TestAppSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readingRules_data();
    void readingRules();
    void handEditedIniFile();
    void writesReachTheFile();
    void defaultStoreFile();

    void ensureOutputDirFallsBackOnceAndStores();
    void ensureOutputDirKeepsStoredValue_data();
    void ensureOutputDirKeepsStoredValue();
    void cookiesFileFollowsTheDisk();

    void usableFolderLeavesNoProbe();
    void missingFoldersAreCreated();
    void probeNeverWritesThroughALink();
    void pathBelowRegularFile_data();
    void pathBelowRegularFile();
    void missingVolumeCreatesNothing_data();
    void missingVolumeCreatesNothing();
    void removableVolumeMountPoint_data();
    void removableVolumeMountPoint();
    void permissionClassification_data();
    void permissionClassification();
    void refusedForUnprivilegedUser_data();
    void refusedForUnprivilegedUser();

private:
    QString settingsPath() const { return m_dir->filePath(u"settings.ini"_s); }

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<QSettings> m_store;
};

void TestAppSettings::initTestCase()
{
    // Before any QSettings exists: the user scope's folder is fixed on first use.
    QVERIFY(m_home.isValid());
    // XDG_CONFIG_HOME moves the default settings file that defaultStoreFile writes, and HOME moves
    // the Downloads folder that ensureOutputDir falls back to. Without them the tests would touch
    // the user's own files.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void TestAppSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_shared<QSettings>(settingsPath(), QSettings::IniFormat);
    AppSettings::setStore(m_store);
}

void TestAppSettings::cleanup()
{
    // The order matters: AppSettings is first pointed at another file, then the test's own
    // reference goes, and the folder last. A QSettings saves pending changes when it is destroyed,
    // so its folder has to be there still.
    AppSettings::setStore(std::make_shared<QSettings>(m_home.filePath(u"unused.ini"_s), QSettings::IniFormat));
    m_store.reset();
    m_dir.reset();
}

void TestAppSettings::readingRules_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap fresh;
    const auto key = [](const char *name) { return u"wex-downloader:"_s + QLatin1StringView(name); };
    const auto with = [&](const char *name, const QVariant &value) { return QVariantMap {{key(name), value}}; };
    const QVariant absent;

    // Never written: the defaults, and nothing is written by reading them (checked below).
    QTest::newRow("fresh cookiesBrowser") << fresh << u"cookiesBrowser"_s << absent;
    QTest::newRow("fresh cookiesFile") << fresh << u"cookiesFile"_s << absent;
    QTest::newRow("fresh rateLimit") << fresh << u"rateLimit"_s << absent;
    QTest::newRow("fresh subtitleLanguages") << fresh << u"subtitleLanguages"_s << QVariant(u"en,vi"_s);
    QTest::newRow("fresh clipboardSuggestions") << fresh << u"clipboardSuggestions"_s << QVariant(true);
    QTest::newRow("fresh notificationsEnabled") << fresh << u"notificationsEnabled"_s << QVariant(true);
    QTest::newRow("fresh outputFormat") << fresh << u"outputFormat"_s << QVariant(u"mp4"_s);
    QTest::newRow("fresh embedMetadata") << fresh << u"embedMetadata"_s << QVariant(false);
    QTest::newRow("fresh useAria2c") << fresh << u"useAria2c"_s << QVariant(false);
    QTest::newRow("fresh maxConcurrentDownloads") << fresh << u"maxConcurrentDownloads"_s << QVariant(3);
    QTest::newRow("fresh theme") << fresh << u"theme"_s << QVariant(u"system"_s);
    QTest::newRow("fresh locale") << fresh << u"locale"_s << absent;
    QTest::newRow("fresh outputDir") << fresh << u"outputDir"_s << QVariant(QString());
    QTest::newRow("fresh cookiesBrowserChoice") << fresh << u"cookiesBrowserChoice"_s << QVariant(u"none"_s);
    QTest::newRow("fresh rateLimitMBs") << fresh << u"rateLimitMBs"_s << QVariant(0);

    QTest::newRow("browser none") << with("cookiesBrowser", u"none"_s) << u"cookiesBrowser"_s << absent;
    QTest::newRow("browser chrome") << with("cookiesBrowser", u"chrome"_s) << u"cookiesBrowser"_s
                                    << QVariant(u"chrome"_s);
    // yt-dlp reads Safari's cookies only on macOS.
    const QVariant safari = AppSettings::safariCookiesReadable ? QVariant(u"safari"_s) : absent;
    QTest::newRow("browser safari") << with("cookiesBrowser", u"safari"_s) << u"cookiesBrowser"_s << safari;
    // Where Safari's cookies cannot be read, the two readers part: cookiesBrowser treats the
    // stored value as absent, while cookiesBrowserChoice answers "none".
    QTest::newRow("choice safari") << with("cookiesBrowser", u"safari"_s) << u"cookiesBrowserChoice"_s
                                   << (AppSettings::safariCookiesReadable ? safari : QVariant(u"none"_s));
    QTest::newRow("browser None is not none") << with("cookiesBrowser", u"None"_s) << u"cookiesBrowser"_s
                                              << QVariant(u"None"_s);
    QTest::newRow("browser empty is kept") << with("cookiesBrowser", QString()) << u"cookiesBrowser"_s
                                           << QVariant(QString());

    // A limit is in force from 1 upwards: the number is followed by "M", so 10 becomes "10M",
    // while 0 and -3 mean there is none.
    QTest::newRow("limit 0") << with("rateLimitMBs", 0) << u"rateLimit"_s << absent;
    QTest::newRow("limit -3") << with("rateLimitMBs", -3) << u"rateLimit"_s << absent;
    QTest::newRow("limit 1") << with("rateLimitMBs", 1) << u"rateLimit"_s << QVariant(u"1M"_s);
    QTest::newRow("limit 10") << with("rateLimitMBs", 10) << u"rateLimit"_s << QVariant(u"10M"_s);
    QTest::newRow("limit as text with blanks") << with("rateLimitMBs", u" 5 "_s) << u"rateLimit"_s
                                               << QVariant(u"5M"_s);

    QTest::newRow("subtitles blanks only") << with("subtitleLanguages", u"  \t "_s) << u"subtitleLanguages"_s
                                           << QVariant(u"en,vi"_s);
    QTest::newRow("subtitles empty") << with("subtitleLanguages", QString()) << u"subtitleLanguages"_s
                                     << QVariant(u"en,vi"_s);
    QTest::newRow("subtitles trimmed") << with("subtitleLanguages", u" de,fr "_s) << u"subtitleLanguages"_s
                                       << QVariant(u"de,fr"_s);
    // Trimming takes tabs and no-break spaces at the ends but, as the next row shows, leaves a
    // line break; blanks inside the text stay.
    QTest::newRow("subtitles tabs and no-break space") << with("subtitleLanguages", u"\tde, fr\u00a0"_s)
                                                       << u"subtitleLanguages"_s << QVariant(u"de, fr"_s);
    QTest::newRow("subtitles line break kept") << with("subtitleLanguages", u"de\n"_s) << u"subtitleLanguages"_s
                                               << QVariant(u"de\n"_s);
    QTest::newRow("subtitles text as typed") << with("subtitleLanguages", u" de "_s) << u"subtitleLanguagesText"_s
                                             << QVariant(u" de "_s);

    QTest::newRow("notifications false") << with("notificationsEnabled", false) << u"notificationsEnabled"_s
                                         << QVariant(false);
    QTest::newRow("notifications true") << with("notificationsEnabled", true) << u"notificationsEnabled"_s
                                        << QVariant(true);
    QTest::newRow("clipboard false") << with("clipboardSuggestions", false) << u"clipboardSuggestions"_s
                                     << QVariant(false);

    // Anything below 1 falls back to the default of 3 and is not raised to 1, so 0 gives 3.
    QTest::newRow("concurrency 0") << with("maxConcurrentDownloads", 0) << u"maxConcurrentDownloads"_s << QVariant(3);
    QTest::newRow("concurrency -2") << with("maxConcurrentDownloads", -2) << u"maxConcurrentDownloads"_s
                                    << QVariant(3);
    QTest::newRow("concurrency 1") << with("maxConcurrentDownloads", 1) << u"maxConcurrentDownloads"_s << QVariant(1);
    QTest::newRow("concurrency 10") << with("maxConcurrentDownloads", 10) << u"maxConcurrentDownloads"_s
                                    << QVariant(10);

    QTest::newRow("format empty is used") << with("outputFormat", QString()) << u"outputFormat"_s
                                          << QVariant(QString());
    QTest::newRow("format mkv") << with("outputFormat", u"mkv"_s) << u"outputFormat"_s << QVariant(u"mkv"_s);
    QTest::newRow("theme dark") << with("theme", u"dark"_s) << u"theme"_s << QVariant(u"dark"_s);
    QTest::newRow("locale fr is read raw") << with("locale", u"fr"_s) << u"locale"_s << QVariant(u"fr"_s);

    // Values of another type: the INI file holds text, so "type" is what the text parses as.
    QTest::newRow("limit abc") << with("rateLimitMBs", u"abc"_s) << u"rateLimit"_s << absent;
    QTest::newRow("limit 2.5") << with("rateLimitMBs", u"2.5"_s) << u"rateLimit"_s << absent;
    // The value is above 2147483647, the largest 32-bit int, and must count as unreadable instead
    // of wrapping round to some other limit.
    QTest::newRow("limit beyond int") << with("rateLimitMBs", u"99999999999"_s) << u"rateLimit"_s << absent;
    // QVariant would turn true into 1, and that would give "1M"; a flag must not pass as a number.
    QTest::newRow("limit holding a flag") << with("rateLimitMBs", true) << u"rateLimit"_s << absent;
    QTest::newRow("concurrency abc") << with("maxConcurrentDownloads", u"abc"_s) << u"maxConcurrentDownloads"_s
                                     << QVariant(3);
    // A flag that is stored but cannot be read is off, even though a missing one is on by default.
    // This is stricter than QVariant::toBool, which takes any text but an empty one, "0" and
    // "false" as true; the rows below accept "1" and "TRUE".
    QTest::newRow("notifications maybe") << with("notificationsEnabled", u"maybe"_s) << u"notificationsEnabled"_s
                                         << QVariant(false);
    QTest::newRow("notifications empty text") << with("notificationsEnabled", QString())
                                              << u"notificationsEnabled"_s << QVariant(false);
    QTest::newRow("notifications 1") << with("notificationsEnabled", u"1"_s) << u"notificationsEnabled"_s
                                     << QVariant(true);
    QTest::newRow("notifications TRUE") << with("notificationsEnabled", u"TRUE"_s) << u"notificationsEnabled"_s
                                        << QVariant(true);
    QTest::newRow("clipboard maybe") << with("clipboardSuggestions", u"maybe"_s) << u"clipboardSuggestions"_s
                                     << QVariant(false);
    QTest::newRow("aria2c holding a number") << with("useAria2c", 5) << u"useAria2c"_s << QVariant(false);
    QTest::newRow("metadata maybe") << with("embedMetadata", u"maybe"_s) << u"embedMetadata"_s << QVariant(false);
    // Bytes do not count as text, so the reader acts as if nothing were stored: no browser here,
    // and "mp4" in the next row.
    QTest::newRow("browser holding bytes") << with("cookiesBrowser", QByteArray("chrome")) << u"cookiesBrowser"_s
                                           << absent;
    QTest::newRow("format holding bytes") << with("outputFormat", QByteArray("mkv")) << u"outputFormat"_s
                                          << QVariant(u"mp4"_s);
    QTest::newRow("theme holding a number") << with("theme", 2) << u"theme"_s << QVariant(u"2"_s);
    QTest::newRow("subtitles holding a list") << with("subtitleLanguages", QStringList {u"de"_s, u"fr"_s})
                                              << u"subtitleLanguages"_s << QVariant(u"de,fr"_s);
}

void TestAppSettings::readingRules()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, reader);
    QFETCH(QVariant, expected);

    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
        m_store->setValue(entry.key(), entry.value());
    m_store->sync();
    // Read back from the file, the way the next launch sees it.
    AppSettings::setStore(std::make_shared<QSettings>(settingsPath(), QSettings::IniFormat));

    const QVariant actual = readers().at(reader)();
    QCOMPARE(actual, expected);

    // A fresh row stores nothing and so expects 0 keys here, which shows that the default was not
    // saved.
    QSettings after(settingsPath(), QSettings::IniFormat);
    QCOMPARE(after.allKeys().size(), stored.size()); // reading wrote nothing
}

void TestAppSettings::handEditedIniFile()
{
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QSettings escapes the colon of a key as %3A in an INI file. The unquoted comma in "de, fr"
    // makes the value a list of two entries, which is why the check below expects "de,fr" without
    // the blank. The words "many" and "perhaps" cannot be read, and give 3 and false.
    file.write("[General]\n"
               "wex-downloader%3ArateLimitMBs=5\n"
               "wex-downloader%3AmaxConcurrentDownloads=many\n"
               "wex-downloader%3AnotificationsEnabled=false\n"
               "wex-downloader%3AclipboardSuggestions=perhaps\n"
               "wex-downloader%3AsubtitleLanguages=de, fr\n"
               "wex-downloader%3AcookiesBrowser=firefox\n");
    file.close();
    AppSettings::setStore(std::make_shared<QSettings>(settingsPath(), QSettings::IniFormat));

    QCOMPARE(AppSettings::rateLimit(), u"5M"_s);
    QCOMPARE(AppSettings::maxConcurrentDownloads(), 3);
    QCOMPARE(AppSettings::notificationsEnabled(), false);
    QCOMPARE(AppSettings::clipboardSuggestions(), false);
    QCOMPARE(AppSettings::subtitleLanguages(), u"de,fr"_s);
    QCOMPARE(AppSettings::cookiesBrowser(), u"firefox"_s);
}

void TestAppSettings::writesReachTheFile()
{
    AppSettings::setRateLimitMBs(2);
    AppSettings::setNotificationsEnabled(false);
    AppSettings::setSubtitleLanguages(u"ja,ko"_s);
    AppSettings::setCookiesBrowser(u"brave"_s);
    AppSettings::setMaxConcurrentDownloads(5);
    AppSettings::setTheme(u"dark"_s);
    AppSettings::setLocale(u"vi"_s);

    // A later launch, with nothing shared with this one but the file.
    QSettings reader(settingsPath(), QSettings::IniFormat);
    QCOMPARE(reader.value(u"wex-downloader:rateLimitMBs"_s).toString(), u"2"_s);
    QCOMPARE(reader.value(u"wex-downloader:notificationsEnabled"_s).toString(), u"false"_s);
    AppSettings::setStore(std::make_shared<QSettings>(settingsPath(), QSettings::IniFormat));
    QCOMPARE(AppSettings::rateLimit(), u"2M"_s);
    QCOMPARE(AppSettings::notificationsEnabled(), false);
    QCOMPARE(AppSettings::subtitleLanguages(), u"ja,ko"_s);
    QCOMPARE(AppSettings::cookiesBrowser(), u"brave"_s);
    QCOMPARE(AppSettings::maxConcurrentDownloads(), 5);
    QCOMPARE(AppSettings::theme(), u"dark"_s);
    QCOMPARE(AppSettings::locale(), u"vi"_s);
}

void TestAppSettings::defaultStoreFile()
{
    // A null store makes AppSettings open its default file, which lies below the XDG_CONFIG_HOME
    // that initTestCase set; cleanup installs another store afterwards.
    AppSettings::setStore(nullptr);
    AppSettings::setOutputFormat(u"mkv"_s);

    const QString expected = m_home.filePath(u"config/org.reelhold.Reelhold.ini"_s);
    QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
    QSettings reader(expected, QSettings::IniFormat);
    QCOMPARE(reader.value(u"wex-downloader:outputFormat"_s).toString(), u"mkv"_s);
}

// The first call finds nothing stored, answers with the platform's Downloads folder and saves it.
// The second must answer from the setting and not ask the platform again.
void TestAppSettings::ensureOutputDirFallsBackOnceAndStores()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(!downloads.isEmpty());

    QCOMPARE(AppSettings::ensureOutputDir(), downloads);
    QCOMPARE(QSettings(settingsPath(), QSettings::IniFormat).value(u"wex-downloader:outputDir"_s).toString(),
             downloads);

    // The platform's answer changes; the stored folder is what counts from now on.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir->filePath(u"elsewhere"_s)));
    const QString moved = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString second = AppSettings::ensureOutputDir();
    qputenv("HOME", home);
    // Shows that the platform's answer really changed; if it had not, the next check would hold
    // whether or not the setting was used.
    QVERIFY(moved != downloads);
    QCOMPARE(second, downloads);
}

void TestAppSettings::ensureOutputDirKeepsStoredValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("folder that no longer exists") << u"/nonexistent/reelhold/gone"_s;
    QTest::newRow("blank is not empty") << u" "_s;
}

// A stored text comes back as it is even when the folder is gone, and the call must not create it.
// A single blank is enough to count as chosen.
void TestAppSettings::ensureOutputDirKeepsStoredValue()
{
    QFETCH(QString, stored);
    AppSettings::setOutputDir(stored);
    QCOMPARE(AppSettings::ensureOutputDir(), stored);
    QCOMPARE(AppSettings::outputDir(), stored);
    QVERIFY(!QFileInfo::exists(u"/nonexistent"_s));
}

// cookiesFile gives a path just while something exists there, and looks again on each call;
// cookiesFilePath returns the setting regardless.
void TestAppSettings::cookiesFileFollowsTheDisk()
{
    const QString path = m_dir->filePath(u"cookies.txt"_s);
    AppSettings::setCookiesFile(path);
    QCOMPARE(AppSettings::cookiesFile(), std::nullopt);

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(AppSettings::cookiesFile(), path);

    QVERIFY(QFile::remove(path));
    QCOMPARE(AppSettings::cookiesFile(), std::nullopt);
    QCOMPARE(AppSettings::cookiesFilePath(), path); // the setting itself is left alone

    AppSettings::setCookiesFile(m_dir->path()); // a folder counts as something at that path
    QCOMPARE(AppSettings::cookiesFile(), m_dir->path());
    AppSettings::setCookiesFile(QString());
    QCOMPARE(AppSettings::cookiesFile(), std::nullopt);
}

void TestAppSettings::usableFolderLeavesNoProbe()
{
    const QString folder = m_dir->filePath(u"out"_s);
    QVERIFY(QDir().mkdir(folder));
    const auto entries = [&] {
        // The probe's name starts with a dot, so without QDir::Hidden a leftover would go unseen.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QCOMPARE(describe(AppSettings::outputDirProblem(folder)), u"usable"_s);
    QCOMPARE(entries(), QStringList());

    // A probe left by an earlier, interrupted check is replaced and removed as well.
    QFile leftover(folder + u"/.wex-downloader-write-test"_s);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("old");
    leftover.close();
    QCOMPARE(describe(AppSettings::outputDirProblem(folder)), u"usable"_s);
    QCOMPARE(entries(), QStringList());

    // Checks of one folder side by side, as Home's and Settings' warnings make after a change.
    std::vector<std::thread> checkers;
    // Failures are counted instead of checked in the threads, because a failed QCOMPARE there
    // would merely leave the lambda. 4 threads of 200 rounds make 800 checks on one folder, and
    // one check removing its probe must not make another report a problem.
    std::atomic<int> failures = 0;
    for (int each = 0; each < 4; ++each)
        checkers.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                if (AppSettings::outputDirProblem(folder))
                    ++failures;
        });
    for (std::thread &checker : checkers)
        checker.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(entries(), QStringList());
}

void TestAppSettings::missingFoldersAreCreated()
{
    // None of the three levels exists, so the check has to create all of them, and the probe must
    // be gone from the last one.
    const QString path = m_dir->filePath(u"a/b/c"_s);
    QCOMPARE(describe(AppSettings::outputDirProblem(path)), u"usable"_s);
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // A relative path is taken from the working folder, like any other file operation.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QString result = describe(AppSettings::outputDirProblem(u"relative/d"_s));
    QDir::setCurrent(previous);
    QCOMPARE(result, u"usable"_s);
    QVERIFY(QFileInfo(m_dir->filePath(u"relative/d"_s)).isDir());
}

void TestAppSettings::probeNeverWritesThroughALink()
{
    const QString target = m_dir->filePath(u"precious.txt"_s);
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    const QString folder = m_dir->filePath(u"out"_s);
    QVERIFY(QDir().mkpath(folder));
    // The link has the probe's own name. Opening that name for writing would follow it and cut the
    // file behind it to nothing, so the probe has to remove what is there and not write through
    // it.
    QVERIFY(QFile::link(target, folder + u"/.wex-downloader-write-test"_s));

    QCOMPARE(describe(AppSettings::outputDirProblem(folder)), u"usable"_s);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me"));
    QVERIFY(!QFileInfo(folder + u"/.wex-downloader-write-test"_s).isSymLink());
}

void TestAppSettings::pathBelowRegularFile_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("child of a file") << u"plain/sub"_s;
    QTest::newRow("grandchild of a file") << u"plain/sub/deeper"_s;
    QTest::newRow("the file itself") << u"plain"_s;
}

void TestAppSettings::pathBelowRegularFile()
{
    QFETCH(QString, relativePath);
    QFile plain(m_dir->filePath(u"plain"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    // The reason is ENOTDIR in all three rows, even for the file itself, where a bare mkdir would
    // report EEXIST.
    QCOMPARE(describe(AppSettings::outputDirProblem(m_dir->filePath(relativePath))),
             u"unreachable: "_s + platformText(ENOTDIR));
    QVERIFY(QFileInfo(plain).isFile());
}

void TestAppSettings::missingVolumeCreatesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mountPoint");

    // Random names keep the rows independent of what is mounted: no such user folder or volume can
    // be expected to exist.
    const QString volume = u"reelhold-gone-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString user = u"reelhold-nobody-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTest::newRow("/Volumes folder") << u"/Volumes/%1/Movies"_s.arg(volume) << u"/Volumes/%1"_s.arg(volume);
    QTest::newRow("/Volumes mount point") << u"/Volumes/%1"_s.arg(volume) << u"/Volumes/%1"_s.arg(volume);
    QTest::newRow("/media") << u"/media/%1/%2/Movies/2024"_s.arg(user, volume)
                            << u"/media/%1/%2"_s.arg(user, volume);
    QTest::newRow("/run/media") << u"/run/media/%1/%2/Movies"_s.arg(user, volume)
                                << u"/run/media/%1/%2"_s.arg(user, volume);
}

void TestAppSettings::missingVolumeCreatesNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, mountPoint);
    QVERIFY(!QFileInfo::exists(mountPoint));
    // Creating the missing folders would quietly fill the system disk instead of the volume. For
    // /media the parent is the random user's folder, which must stay absent too; /Volumes may
    // already be there on macOS, so its state is compared with the one before.
    const QString parent = QFileInfo(mountPoint).path();
    const bool parentExisted = QFileInfo::exists(parent);

    QCOMPARE(describe(AppSettings::outputDirProblem(path)), u"volumeMissing"_s);
    QVERIFY(!QFileInfo::exists(mountPoint));
    QCOMPARE(QFileInfo::exists(parent), parentExisted);
}

// The mount point is read from the path alone, so no disk is needed. Below /Volumes the first name
// is the volume; below /media and /run/media the first is the user and the second the volume, so
// /media/alice/Disk/Movies gives /media/alice/Disk, while /media/alice gives nothing.
void TestAppSettings::removableVolumeMountPoint_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mountPoint"); // empty: no volume test

    QTest::newRow("/Volumes alone") << u"/Volumes"_s << QString();
    QTest::newRow("/Volumes with slash") << u"/Volumes/"_s << QString();
    QTest::newRow("volume itself") << u"/Volumes/Disk"_s << u"/Volumes/Disk"_s;
    QTest::newRow("folder on a volume") << u"/Volumes/Disk/Movies/2024"_s << u"/Volumes/Disk"_s;
    // The path is normalised before it is judged: this one becomes /Volumes/Disk/Movies, and the
    // next becomes /home/alice, which lies on no volume.
    QTest::newRow("doubled slashes and dots") << u"//Volumes//Disk/./Movies"_s << u"/Volumes/Disk"_s;
    QTest::newRow("dot-dot leaves /Volumes") << u"/Volumes/../home/alice"_s << QString();
    QTest::newRow("case matters") << u"/volumes/Disk/Movies"_s << QString();
    QTest::newRow("Volumes deeper down") << u"/home/alice/Volumes/Disk"_s << QString();
    QTest::newRow("/media user only") << u"/media/alice"_s << QString();
    QTest::newRow("/media volume") << u"/media/alice/Disk"_s << u"/media/alice/Disk"_s;
    QTest::newRow("/media folder") << u"/media/alice/Disk/Movies"_s << u"/media/alice/Disk"_s;
    QTest::newRow("/run/media user only") << u"/run/media/alice"_s << QString();
    QTest::newRow("/run/media folder") << u"/run/media/alice/Disk/Movies"_s << u"/run/media/alice/Disk"_s;
    QTest::newRow("/run alone") << u"/run/user/1000/x"_s << QString();
    QTest::newRow("/mnt is not a mount root") << u"/mnt/Disk/Movies"_s << QString();
    QTest::newRow("home folder") << u"/home/alice/Downloads"_s << QString();
}

void TestAppSettings::removableVolumeMountPoint()
{
    QFETCH(QString, path);
    QFETCH(QString, mountPoint);
    QCOMPARE(AppSettings::removableVolumeMountPoint(path).value_or(QString()), mountPoint);
}

// EACCES and EPERM mean access was denied; other codes become unreachable with a reason. For an
// error with a code the reason is the platform's message, for one without it is what().
void TestAppSettings::permissionClassification_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("expected");

    QTest::newRow("EACCES") << systemError(EACCES) << u"accessDenied"_s;
    QTest::newRow("EPERM") << systemError(EPERM) << u"accessDenied"_s;
    QTest::newRow("EACCES, system category") << systemError(EACCES, std::system_category()) << u"accessDenied"_s;
    QTest::newRow("ENOENT") << systemError(ENOENT) << u"unreachable: "_s + platformText(ENOENT);
    QTest::newRow("EROFS") << systemError(EROFS) << u"unreachable: "_s + platformText(EROFS);
    QTest::newRow("ENOSPC") << systemError(ENOSPC) << u"unreachable: "_s + platformText(ENOSPC);
    // FileSystemError carries an action and a path as well, but the reason must hold the message
    // for its code alone.
    QTest::newRow("file-system error EACCES")
        << std::make_exception_ptr(FileSystemError(u"Create folder"_s, u"/x"_s, EACCES)) << u"accessDenied"_s;
    QTest::newRow("file-system error ENOTDIR")
        << std::make_exception_ptr(FileSystemError(u"Create folder"_s, u"/x"_s, ENOTDIR))
        << u"unreachable: "_s + platformText(ENOTDIR);
    // The denial lies inside an exception that has no code, so classifying must follow the
    // nesting, twice in the next row.
    QTest::newRow("EPERM wrapped") << wrapped(systemError(EPERM), "move failed") << u"accessDenied"_s;
    QTest::newRow("EACCES wrapped twice") << wrapped(wrapped(systemError(EACCES), "copy"), "move")
                                          << u"accessDenied"_s;
    // Other codes are not dug out: the reason is the outer message, and the inner ENOENT is not
    // mentioned.
    QTest::newRow("ENOENT wrapped") << wrapped(systemError(ENOENT), "move failed") << u"unreachable: move failed"_s;
    QTest::newRow("not a system error") << std::make_exception_ptr(std::runtime_error("disk on fire"))
                                        << u"unreachable: disk on fire"_s;
    // A number means something only within its category, so both must be compared: 1 is EPERM on
    // Linux but a different error among those of std::future.
    QTest::newRow("code 1 of another category is not EPERM")
        << std::make_exception_ptr(std::system_error(std::make_error_code(std::future_errc::future_already_retrieved)))
        << u"unreachable: "_s + QString::fromStdString(std::make_error_code(std::future_errc::future_already_retrieved).message());

    // Errors the system really reported.
    static QTemporaryDir scratch;
    QTest::newRow("kernel EPERM (hard link to a folder)") << kernelRefusal(scratch.path()) << u"accessDenied"_s;
    QTest::newRow("std::filesystem EPERM") << capture([] {
        std::filesystem::create_hard_link(scratch.path().toStdString(), (scratch.path() + u"/again"_s).toStdString());
    }) << u"accessDenied"_s;
    QTest::newRow("std::filesystem ENOTDIR") << capture([] {
        QFile file(scratch.filePath(u"plain"_s));
        (void)file.open(QIODevice::WriteOnly);
        std::filesystem::create_directories((scratch.filePath(u"plain/sub"_s)).toStdString());
    }) << u"unreachable: "_s + platformText(ENOTDIR);
}

void TestAppSettings::permissionClassification()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, expected);
    // Rethrowing a null pointer is undefined behaviour, and the pointer is null when a call that
    // should have failed went through.
    QVERIFY(error);
    try {
        // system_error is caught first because it derives from std::exception and the general
        // handler would take it. Wrapped errors end in the general one, as their outer layer is a
        // runtime_error.
        std::rethrow_exception(error);
    } catch (const std::system_error &systemError) {
        // The code alone classifies the same way as the exception carrying it.
        QCOMPARE(describe(OutputDirProblem::fromError(systemError.code())), expected);
        QCOMPARE(describe(OutputDirProblem::fromError(systemError)), expected);
    } catch (const std::exception &other) {
        QCOMPARE(describe(OutputDirProblem::fromError(other)), expected);
    }
}

void TestAppSettings::refusedForUnprivilegedUser_data()
{
    QTest::addColumn<QString>("path"); // relative paths lie in a folder only root may write to
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("mustNotExist");

    QTest::newRow("existing folder without write permission") << u"locked"_s << u"accessDenied"_s << QString();
    QTest::newRow("new folder inside it") << u"locked/new"_s << u"accessDenied"_s << u"locked/new"_s;
    // Where /Volumes is absent, an ordinary user may not create it. That must be reported as
    // denied, not as a missing volume, because the bare root names no volume.
    if (!QFileInfo::exists(u"/Volumes"_s))
        QTest::newRow("/Volumes alone is an ordinary folder") << u"/Volumes"_s << u"accessDenied"_s << u"/Volumes"_s;
}

// Root passes permission checks that stop other users, so under root the check runs in a copy of
// this program started as an unprivileged user; otherwise it runs directly. Either way `result`
// holds the text of describe.
void TestAppSettings::refusedForUnprivilegedUser()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(QString, mustNotExist);

    // Everything the other user needs (the folders and this program) lies in a folder it can read.
    QTemporaryDir shared(QDir::tempPath() + u"/reelhold-perm-XXXXXX"_s);
    QVERIFY(shared.isValid());
    // QTemporaryDir opens its folder to the owner alone, so others get read and entry rights here,
    // without which the helper could not even start.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                     | QFileDevice::ExeGroup));
    const QString locked = shared.filePath(u"locked"_s);
    QVERIFY(QDir().mkdir(locked));
    // No write right for anyone, the owner included, so the row also holds when the test itself
    // runs unprivileged and owns the folder.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup));
    const auto resolve = [&](const QString &relative) {
        return QDir::isAbsolutePath(relative) ? relative : shared.filePath(relative);
    };
    const QString target = resolve(path);

    QString result;
    if (::geteuid() != 0) {
        result = describe(AppSettings::outputDirProblem(target));
    } else {
        QStringList command;
        // setpriv takes numeric ids and so needs no account of a given name; runuser is tried
        // next.
        if (const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s); !setpriv.isEmpty())
            command = {setpriv, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};
        else if (const QString runuser = QStandardPaths::findExecutable(u"runuser"_s); !runuser.isEmpty())
            command = {runuser, u"-u"_s, u"nobody"_s, u"--"_s};
        else
            QSKIP("running as root and neither setpriv nor runuser is there to drop privileges");

        const QString program = shared.filePath(u"probe"_s);
        // Copied because the folder this program was built in may be closed to other users.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther));
        QProcess helper;
        helper.start(command.takeFirst(), command + QStringList {program, kHelperMode, target});
        QSignalSpy finished(&helper, &QProcess::finished);
        QVERIFY(helper.waitForStarted());
        QVERIFY(finished.wait(30000));
        const QString output = QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
        // The prefix shows that the output came from the helper and not from a tool that failed to
        // switch users; such a failure skips the row, as it says nothing about AppSettings.
        if (helper.exitCode() != 0 || !output.startsWith(u"euid="_s))
            QSKIP(qPrintable(u"cannot run a helper as an unprivileged user here: "_s
                             + QString::fromUtf8(helper.readAllStandardError()).trimmed()));
        // A helper still running as root would not be refused, so its answer would mean nothing.
        QVERIFY2(!output.startsWith(u"euid=0 "_s), qPrintable(output));
        // From "euid=65534 problem=accessDenied" this takes "accessDenied".
        result = output.section(u" problem="_s, 1);
    }

    QCOMPARE(result, expected);
    // A refused check must leave nothing behind; an empty column means there is nothing to look
    // for.
    if (!mustNotExist.isEmpty())
        QVERIFY(!QFileInfo::exists(resolve(mustNotExist)));
}

int main(int argc, char *argv[])
{
    // Looked at before QtTest sees the arguments, since it would reject an unknown option. The
    // count of 3 covers the program, the mode and the path.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kHelperMode)
        return probeOutputDir(argv[2]);
    QCoreApplication application(argc, argv);
    TestAppSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_settings.moc"
