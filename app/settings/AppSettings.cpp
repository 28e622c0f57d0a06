/*
 * Reads and writes the preference rows of `Settings` through one process-wide QSettings, reached
 * only inside `withStore`, which holds a mutex for the length of the operation. A read turns the
 * stored value into text, parses it as the row's type, puts in the fallback when nothing usable
 * was found, and then applies the row's rule. A write is synced to the file under the lock and
 * announced through SettingsChanges once the lock is released. The output folder check at the end
 * works on the file system alone and never touches the store.
 */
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

// The name is fixed, so a probe left by an interrupted check is found and replaced by the next one
// instead of piling up.
constexpr auto kProbeFileName = ".wex-downloader-write-test"_L1;

// QSettings is reentrant, not thread-safe: the one shared instance is only touched under the
// lock, which also makes a read followed by a write (ensureOutputDir) one step.
struct StoreHandle
{
    std::mutex mutex;
    // Null until the first operation and again after `setStore(nullptr)`; `withStore` then makes
    // the default store.
    std::shared_ptr<QSettings> settings;
};

StoreHandle &storeHandle()
{
    static StoreHandle handle;
    return handle;
}

// Runs the operation on the store under the lock and returns its result by value, so no reference
// into the store outlives the lock. The mutex is not recursive: an operation that calls `value`,
// `setValue` or `withStore` again would deadlock, which is why the lambdas below use only the
// `QSettings` they are given.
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

// Brings a stored value to text so that the integer and boolean readers can share one parser. The
// numeric and boolean cases matter for values set in this process, which QSettings may still hold
// with their original type. An absent key gives an invalid QVariant and ends in the default
// branch.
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
        // An unquoted INI line with `en,vi` arrives as the list "en", "vi"; joining it restores
        // the text "en,vi".
        return value.toStringList().join(u',');
    default:
        return std::nullopt;
    }
}

std::optional<int> readInteger(const QSettings &store, QLatin1StringView key)
{
    if (const std::optional<QString> text = readText(store, key)) {
        bool ok = false;
        // Base 10 is explicit, so "0x10" is refused; " 12 " gives 12, while "2.5" or a number
        // beyond int leaves `ok` false.
        const int number = text->trimmed().toInt(&ok, 10);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<bool> readBoolean(const QSettings &store, QLatin1StringView key)
{
    // Absence has to be settled first: past this point unreadable content counts as false, so a
    // row whose fallback is true would otherwise read as false before the user ever touched it.
    if (!store.contains(key))
        return std::nullopt;
    const std::optional<QString> text = readText(store, key);
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.compare(u"true"_s, Qt::CaseInsensitive) == 0 || trimmed == u"1"_s;
}

// The three `readRow` overloads let `AppSettings::value` choose the parser from the row's type at
// compile time. A row of a new type needs its own overload here.
std::optional<QString> readRow(const QSettings &store, const Setting<QString> &setting)
{
    return readText(store, setting.key);
}

std::optional<int> readRow(const QSettings &store, const Setting<int> &setting)
{
    return readInteger(store, setting.key);
}

std::optional<bool> readRow(const QSettings &store, const Setting<bool> &setting)
{
    return readBoolean(store, setting.key);
}

// A tab is a control character to Unicode, not a space separator, so it is tested separately. Line
// breaks match neither test and are kept.
bool isBlankOrTab(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

// Moves two indexes inwards and cuts once. For a space, a tab, "en,vi" and a space (8 characters),
// `begin` stops at 2 and `end` at 7, leaving 5 characters. With nothing but blanks, `begin`
// reaches `end` and the result is empty.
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

// Must be called straight after the failing system call, because any later call may overwrite
// errno.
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
        // Grows the path one level at a time: "/a/b" is tried as "/a", then "/a/b". The leading
        // slash is always added, so the argument has to be absolute.
        prefix += u'/' + component;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            // `stat` follows symbolic links, so a link to a folder passes, while a regular file in
            // the middle of the path stops the walk.
            if (!S_ISDIR(info.st_mode))
                return std::make_error_code(std::errc::not_a_directory);
            continue;
        }
        if (::mkdir(native.constData(), 0777) == 0)
            continue;
        // Saved before `isFolder` runs, since its own `stat` can change errno.
        const std::error_code error = lastError();
        if (error.value() == EEXIST && isFolder(native))
            continue; // made by someone else in the meantime
        return error;
    }
    return {};
}

// O_EXCL makes the call fail with EEXIST when anything holds the name, a symbolic link included,
// so a successful open always means a new file. On failure it returns a negative value and leaves
// errno for the caller.
int createProbe(const QByteArray &probe)
{
    return ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Tests writability by really creating a file, which also brings out refusals that permission bits
// do not show, such as a read-only mount. The folder must already exist.
std::error_code writeProbe(const QString &folder)
{
    // Checks run side by side (Home's and Settings' warnings both check after a change); on
    // one probe name, one check's clean-up would pull the file from under another's and
    // report a usable folder as broken.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(kProbeFileName));
    int descriptor = createProbe(probe);
    if (descriptor < 0 && errno == EEXIST) {
        // Whatever holds the name is replaced, never written through: a symbolic link left
        // there must not make the check truncate the file it points to.
        if (::unlink(probe.constData()) != 0 && errno != ENOENT)
            return lastError();
        // Tried once more only; if the name is taken again in between, EEXIST is reported as the
        // folder's error.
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

// Works on the text alone: a relative path is taken from the current directory and "." and ".."
// are folded, but symbolic links are not resolved.
QString absoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

// The outgoing store is synced before it is let go, so its pending changes reach its file. No
// change is announced to SettingsChanges for the swap.
void AppSettings::setStore(std::shared_ptr<QSettings> store)
{
    StoreHandle &handle = storeHandle();
    const std::lock_guard lock(handle.mutex);
    if (handle.settings)
        handle.settings->sync();
    handle.settings = std::move(store);
}

template<typename Value>
Value AppSettings::value(const Setting<Value> &setting)
{
    // The fallback goes through the rule as well. For `maxConcurrentDownloads`, a stored "abc"
    // fails to parse and gives the fallback 3, and a stored 0 parses but is raised to 3 by the
    // rule.
    const Value read = withStore([&setting](QSettings &store) { return readRow(store, setting); })
                           .value_or(Value(setting.fallback));
    return setting.rule ? setting.rule(read) : read;
}

template<typename Value>
void AppSettings::setValue(const Setting<Value> &setting, const Value &value)
{
    withStore([&](QSettings &store) {
        store.setValue(setting.key, value);
        // Written through at once, so a crash cannot lose a choice the user made.
        store.sync();
    });
    // Outside the lock: a receiver on this thread may read the store straight away.
    SettingsChanges::shared().notifyWritten(setting.key);
}

// The template bodies are visible only in this source file, so other files link against these
// instantiations. A new value type needs a pair of lines here besides its `readRow` overload.
template QString AppSettings::value(const Setting<QString> &);
template int AppSettings::value(const Setting<int> &);
template bool AppSettings::value(const Setting<bool> &);
template void AppSettings::setValue(const Setting<QString> &, const QString &);
template void AppSettings::setValue(const Setting<int> &, const int &);
template void AppSettings::setValue(const Setting<bool> &, const bool &);

QString AppSettings::ensureOutputDir()
{
    const QLatin1StringView key = Settings::outputDir.key;
    bool stored = false;
    // Check and store happen under one lock, so of two threads arriving together one stores the
    // folder and the other finds it. The text is read directly because `value` would take the lock
    // again.
    QString folder = withStore([&stored, key](QSettings &store) {
        if (std::optional<QString> current = readText(store, key); current && !current->isEmpty())
            return *current;
        QString fallback = downloadsFolder();
        store.setValue(key, fallback);
        store.sync();
        stored = true;
        return fallback;
    });
    // Announced only by the call that stored something, and after the lock is released, so that a
    // receiver can read the store.
    if (stored)
        SettingsChanges::shared().notifyWritten(key);
    return folder;
}

std::optional<QString> AppSettings::cookiesBrowser()
{
    const QString browser = value(Settings::cookiesBrowser);
    // The row's rule has already turned a "safari" that cannot be read here into "none", so this
    // one comparison covers both cases.
    if (browser == u"none"_s)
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
    // The rule has already made negative limits 0, so 0 means no argument at all, while 5 becomes
    // "5M".
    if (megabytes < 1)
        return std::nullopt;
    return QString::number(megabytes) + u'M';
}

QString AppSettings::subtitleLanguages()
{
    const QString trimmed = trimBlanksAndTabs(subtitleLanguagesText());
    return trimmed.isEmpty() ? u"en,vi"_s : trimmed;
}

bool AppSettings::clipboardSuggestions() { return value(Settings::clipboardSuggestions); }
bool AppSettings::notificationsEnabled() { return value(Settings::notificationsEnabled); }

// The steps run from the cheapest to the one that writes, and the first failure decides the
// answer. An empty path is refused up front because it would resolve to the current directory.
std::optional<OutputDirProblem> AppSettings::outputDirProblem(const QString &path)
{
    if (path.isEmpty())
        return OutputDirProblem::fromError(std::make_error_code(std::errc::no_such_file_or_directory));
    const QString folder = absoluteCleanPath(path);
    // Has to come before `makeFolders`, which could otherwise create an ordinary folder where the
    // volume should be mounted and let downloads fill the system disk.
    if (const std::optional<QString> mountPoint = removableVolumeMountPoint(folder); mountPoint && !exists(*mountPoint))
        return OutputDirProblem::volumeMissing();
    if (const std::error_code error = makeFolders(folder))
        return OutputDirProblem::fromError(error);
    if (const std::error_code error = writeProbe(folder))
        return OutputDirProblem::fromError(error);
    return std::nullopt;
}

QString AppSettings::outputFormat() { return value(Settings::outputFormat); }
bool AppSettings::embedMetadata() { return value(Settings::embedMetadata); }
bool AppSettings::useAria2c() { return value(Settings::useAria2c); }
int AppSettings::maxConcurrentDownloads() { return value(Settings::maxConcurrentDownloads); }
QString AppSettings::theme() { return value(Settings::theme); }

std::optional<QString> AppSettings::locale()
{
    QString stored = value(Settings::locale);
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

QString AppSettings::outputDir() { return value(Settings::outputDir); }
QString AppSettings::cookiesBrowserChoice() { return value(Settings::cookiesBrowser); }
QString AppSettings::cookiesFilePath() { return value(Settings::cookiesFile); }
int AppSettings::rateLimitMBs() { return value(Settings::rateLimitMBs); }
QString AppSettings::subtitleLanguagesText() { return value(Settings::subtitleLanguages); }

// The setters store the value as given; rules apply only on reading.
// `setMaxConcurrentDownloads(0)` stores 0, and the getter then returns 3.
void AppSettings::setOutputDir(const QString &path) { setValue(Settings::outputDir, path); }
void AppSettings::setOutputFormat(const QString &format) { setValue(Settings::outputFormat, format); }
void AppSettings::setEmbedMetadata(bool on) { setValue(Settings::embedMetadata, on); }
void AppSettings::setUseAria2c(bool on) { setValue(Settings::useAria2c, on); }
void AppSettings::setMaxConcurrentDownloads(int count) { setValue(Settings::maxConcurrentDownloads, count); }
void AppSettings::setTheme(const QString &theme) { setValue(Settings::theme, theme); }
void AppSettings::setLocale(const QString &rawValue) { setValue(Settings::locale, rawValue); }
void AppSettings::setCookiesBrowser(const QString &browser) { setValue(Settings::cookiesBrowser, browser); }
void AppSettings::setCookiesFile(const QString &path) { setValue(Settings::cookiesFile, path); }
void AppSettings::setRateLimitMBs(int megabytesPerSecond) { setValue(Settings::rateLimitMBs, megabytesPerSecond); }
void AppSettings::setSubtitleLanguages(const QString &languages) { setValue(Settings::subtitleLanguages, languages); }
void AppSettings::setClipboardSuggestions(bool on) { setValue(Settings::clipboardSuggestions, on); }
void AppSettings::setNotificationsEnabled(bool on) { setValue(Settings::notificationsEnabled, on); }

QString AppSettings::downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Decides by the shape of the path alone, mounted or not. "/media/user/disk/films" has four
// components and gives depth 3, hence "/media/user/disk"; "/media/user" is too short and gives
// nothing.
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
