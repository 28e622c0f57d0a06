#include "AppSettings.h"

#include "SettingsChanges.h"
#include "identity/ApplicationIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kMaxConcurrentDownloads = "wex-downloader:maxConcurrentDownloads"_L1;
constexpr auto kNotificationsEnabled = "wex-downloader:notificationsEnabled"_L1;
constexpr auto kOutputDir = AppSettings::outputDirKey;
constexpr auto kOutputFormat = "wex-downloader:outputFormat"_L1;
constexpr auto kEmbedMetadata = "wex-downloader:embedMetadata"_L1;
constexpr auto kCookiesBrowser = "wex-downloader:cookiesBrowser"_L1;
constexpr auto kCookiesFile = "wex-downloader:cookiesFile"_L1;
constexpr auto kUseAria2c = "wex-downloader:useAria2c"_L1;
constexpr auto kRateLimitMBs = "wex-downloader:rateLimitMBs"_L1;
constexpr auto kSubtitleLanguages = "wex-downloader:subtitleLanguages"_L1;
constexpr auto kClipboardSuggestions = "wex-downloader:clipboardSuggestions"_L1;
constexpr auto kTheme = "wex-downloader:theme"_L1;
constexpr auto kLocale = "wex-downloader:locale"_L1;

constexpr auto kProbeFileName = ".wex-downloader-write-test"_L1;

// QSettings is reentrant, not thread-safe: the one shared instance is only touched under the
// lock, which also makes a read followed by a write (ensureOutputDir) one step.
struct StoreHandle
{
    std::mutex mutex;
    std::shared_ptr<QSettings> settings;
};

StoreHandle &storeHandle()
{
    static StoreHandle handle;
    return handle;
}

template<typename Operation>
auto withStore(Operation &&operation)
{
    StoreHandle &handle = storeHandle();
    const std::lock_guard lock(handle.mutex);
    if (!handle.settings)
        handle.settings = std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                      ApplicationIdentity::identifier());
    return operation(*handle.settings);
}

std::optional<QString> readText(const QSettings &store, QLatin1StringView key)
{
    const QVariant value = store.value(key);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QStringList:
        return value.toStringList().join(u',');
    default:
        return std::nullopt;
    }
}

int readInteger(const QSettings &store, QLatin1StringView key)
{
    if (const std::optional<QString> text = readText(store, key)) {
        bool ok = false;
        const int number = text->trimmed().toInt(&ok, 10);
        if (ok)
            return number;
    }
    return 0;
}

bool readBoolean(const QSettings &store, QLatin1StringView key)
{
    const std::optional<QString> text = readText(store, key);
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    return trimmed.compare(u"true"_s, Qt::CaseInsensitive) == 0 || trimmed == u"1"_s;
}

template<typename Value>
void storeValue(QLatin1StringView key, const Value &value)
{
    withStore([&](QSettings &store) {
        store.setValue(key, value);
        // Written through at once, so a crash cannot lose a choice the user made.
        store.sync();
    });
    // Outside the lock: a receiver on this thread may read the store straight away.
    SettingsChanges::shared().notifyWritten(key);
}

bool isBlankOrTab(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

bool isFolder(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Like `mkdir -p`, keeping the errno of the step that failed.
std::error_code makeFolders(const QString &absolutePath)
{
    QString prefix;
    for (const QString &component : absolutePath.split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + component;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return std::make_error_code(std::errc::not_a_directory);
            continue;
        }
        if (::mkdir(native.constData(), 0777) == 0)
            continue;
        const std::error_code error = lastError();
        if (error.value() == EEXIST && isFolder(native))
            continue; // made by someone else in the meantime
        return error;
    }
    return {};
}

int createProbe(const QByteArray &probe)
{
    return ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

std::error_code writeProbe(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(kProbeFileName));
    int descriptor = createProbe(probe);
    if (descriptor < 0 && errno == EEXIST) {
        // Whatever holds the name is replaced, never written through: a symbolic link left
        // there must not make the check truncate the file it points to.
        if (::unlink(probe.constData()) != 0)
            return lastError();
        descriptor = createProbe(probe);
    }
    if (descriptor < 0)
        return lastError();
    ::close(descriptor);
    ::unlink(probe.constData()); // a probe left behind does no harm
    return {};
}

bool exists(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QString absoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

void AppSettings::setStore(std::shared_ptr<QSettings> store)
{
    StoreHandle &handle = storeHandle();
    const std::lock_guard lock(handle.mutex);
    if (handle.settings)
        handle.settings->sync();
    handle.settings = std::move(store);
}

QString AppSettings::ensureOutputDir()
{
    bool stored = false;
    QString folder = withStore([&stored](QSettings &store) {
        if (std::optional<QString> current = readText(store, kOutputDir); current && !current->isEmpty())
            return *current;
        QString fallback = downloadsFolder();
        store.setValue(kOutputDir, fallback);
        store.sync();
        stored = true;
        return fallback;
    });
    if (stored)
        SettingsChanges::shared().notifyWritten(kOutputDir);
    return folder;
}

std::optional<QString> AppSettings::cookiesBrowser()
{
    std::optional<QString> browser = withStore([](QSettings &store) { return readText(store, kCookiesBrowser); });
    if (browser == u"none"_s || (!safariCookiesReadable && browser == u"safari"_s))
        return std::nullopt;
    return browser;
}

std::optional<QString> AppSettings::cookiesFile()
{
    const QString path = cookiesFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> AppSettings::rateLimit()
{
    const int megabytes = rateLimitMBs();
    if (megabytes < 1)
        return std::nullopt;
    return QString::number(megabytes) + u'M';
}

QString AppSettings::subtitleLanguages()
{
    const QString trimmed = trimBlanksAndTabs(subtitleLanguagesText());
    return trimmed.isEmpty() ? u"en,vi"_s : trimmed;
}

bool AppSettings::clipboardSuggestions()
{
    return withStore([](QSettings &store) {
        return !store.contains(kClipboardSuggestions) || readBoolean(store, kClipboardSuggestions);
    });
}

bool AppSettings::notificationsEnabled()
{
    return withStore([](QSettings &store) {
        return !store.contains(kNotificationsEnabled) || readBoolean(store, kNotificationsEnabled);
    });
}

std::optional<OutputDirProblem> AppSettings::outputDirProblem(const QString &path)
{
    if (path.isEmpty())
        return OutputDirProblem::fromError(std::make_error_code(std::errc::no_such_file_or_directory));
    const QString folder = absoluteCleanPath(path);
    if (const std::optional<QString> mountPoint = removableVolumeMountPoint(folder); mountPoint && !exists(*mountPoint))
        return OutputDirProblem::volumeMissing();
    if (const std::error_code error = makeFolders(folder))
        return OutputDirProblem::fromError(error);
    if (const std::error_code error = writeProbe(folder))
        return OutputDirProblem::fromError(error);
    return std::nullopt;
}

QString AppSettings::outputFormat()
{
    return withStore([](QSettings &store) { return readText(store, kOutputFormat).value_or(u"mp4"_s); });
}

bool AppSettings::embedMetadata()
{
    return withStore([](QSettings &store) { return readBoolean(store, kEmbedMetadata); });
}

bool AppSettings::useAria2c()
{
    return withStore([](QSettings &store) { return readBoolean(store, kUseAria2c); });
}

int AppSettings::maxConcurrentDownloads()
{
    const int count = withStore([](QSettings &store) { return readInteger(store, kMaxConcurrentDownloads); });
    return count < 1 ? 3 : count;
}

QString AppSettings::theme()
{
    return withStore([](QSettings &store) { return readText(store, kTheme).value_or(u"system"_s); });
}

std::optional<QString> AppSettings::locale()
{
    return withStore([](QSettings &store) { return readText(store, kLocale); });
}

QString AppSettings::outputDir()
{
    return withStore([](QSettings &store) { return readText(store, kOutputDir).value_or(QString()); });
}

QString AppSettings::cookiesBrowserChoice()
{
    const QString browser =
        withStore([](QSettings &store) { return readText(store, kCookiesBrowser).value_or(u"none"_s); });
    return !safariCookiesReadable && browser == u"safari"_s ? u"none"_s : browser;
}

QString AppSettings::cookiesFilePath()
{
    return withStore([](QSettings &store) { return readText(store, kCookiesFile).value_or(QString()); });
}

int AppSettings::rateLimitMBs()
{
    return withStore([](QSettings &store) { return readInteger(store, kRateLimitMBs); });
}

QString AppSettings::subtitleLanguagesText()
{
    return withStore([](QSettings &store) { return readText(store, kSubtitleLanguages).value_or(u"en,vi"_s); });
}

void AppSettings::setOutputDir(const QString &path) { storeValue(kOutputDir, path); }
void AppSettings::setOutputFormat(const QString &format) { storeValue(kOutputFormat, format); }
void AppSettings::setEmbedMetadata(bool on) { storeValue(kEmbedMetadata, on); }
void AppSettings::setUseAria2c(bool on) { storeValue(kUseAria2c, on); }
void AppSettings::setMaxConcurrentDownloads(int count) { storeValue(kMaxConcurrentDownloads, count); }
void AppSettings::setTheme(const QString &theme) { storeValue(kTheme, theme); }
void AppSettings::setLocale(const QString &rawValue) { storeValue(kLocale, rawValue); }
void AppSettings::setCookiesBrowser(const QString &browser) { storeValue(kCookiesBrowser, browser); }
void AppSettings::setCookiesFile(const QString &path) { storeValue(kCookiesFile, path); }
void AppSettings::setRateLimitMBs(int megabytesPerSecond) { storeValue(kRateLimitMBs, megabytesPerSecond); }
void AppSettings::setSubtitleLanguages(const QString &languages) { storeValue(kSubtitleLanguages, languages); }
void AppSettings::setClipboardSuggestions(bool on) { storeValue(kClipboardSuggestions, on); }
void AppSettings::setNotificationsEnabled(bool on) { storeValue(kNotificationsEnabled, on); }

QString AppSettings::downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

std::optional<QString> AppSettings::removableVolumeMountPoint(const QString &path)
{
    const QStringList components = absoluteCleanPath(path).split(u'/', Qt::SkipEmptyParts);
    qsizetype depth = 0; // components of the mount point below "/"
    if (components.size() >= 2 && components.at(0) == u"Volumes"_s)
        depth = 2;
    else if (components.size() >= 3 && components.at(0) == u"media"_s)
        depth = 3;
    else if (components.size() >= 4 && components.at(0) == u"run"_s && components.at(1) == u"media"_s)
        depth = 4;
    if (depth == 0)
        return std::nullopt;
    return u'/' + components.first(depth).join(u'/');
}
