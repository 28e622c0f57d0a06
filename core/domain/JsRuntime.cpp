/*
 * Looks for a JavaScript runtime for yt-dlp and keeps the arguments that tell yt-dlp about it.
 * findNow() walks candidates(), starts each one with --version and stops at the first whose output
 * parses to a supported version; find() does the same in the background. argumentsFor() turns that
 * runtime and yt-dlp's version into arguments, and JsRuntimeOption::set() stores such a list
 * behind a mutex for arguments() to hand out.
 */
#include "JsRuntime.h"

#include "RunInBackground.h"
#include "process/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVersionNumber>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// yt-dlp's order of preference and its lowest supported versions.
struct Known
{
    QLatin1StringView name;
    QLatin1StringView pattern;
    QVersionNumber minimum;
};

// The row order decides which runtime is tried first, and each name doubles as the executable's
// file name.
const QList<Known> &known()
{
    static const QList<Known> table{
        {"deno"_L1, "^deno (\\d+\\.\\d+\\.\\d+)"_L1, QVersionNumber(2, 3, 0)},
        {"node"_L1, "^v(\\d+\\.\\d+\\.\\d+)"_L1, QVersionNumber(22, 0, 0)},
        {"bun"_L1, "^(\\d+\\.\\d+\\.\\d+)"_L1, QVersionNumber(1, 2, 11)},
    };
    return table;
}

// An unset PATH is passed on as absent, which keeps it apart from one that is set but empty. Empty
// parts are dropped, so "/usr/bin::/bin" yields two folders.
QStringList childSearchPath()
{
    const QByteArray inherited = qgetenv("PATH");
    const QByteArray path = ProcessRunner::childSearchPath(
        inherited.isNull() ? std::nullopt : std::optional<QByteArray>(inherited));
    return QString::fromLocal8Bit(path).split(u':', Qt::SkipEmptyParts);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Never destroyed: the engines' threads build arguments until the very end of the process.
std::mutex &optionLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

// Read or write this list only while holding optionLock().
QStringList &optionArguments()
{
    static auto *arguments = new QStringList;
    return *arguments;
}

} // namespace

// A runtime found both in `binDirectory` and on the search path is listed once, at its earlier
// place. Versions stay empty here; findNow() fills in the one it returns.
QList<JsRuntime> JsRuntimeFinder::candidates(const QString &binDirectory)
{
    QList<JsRuntime> found;
    const auto add = [&found](const QString &name, const QString &path) {
        if (!path.isEmpty() && isExecutableFile(path)
            && std::none_of(found.cbegin(), found.cend(), [&path](const JsRuntime &r) { return r.path == path; }))
            found.append({name, {}, QFileInfo(path).absoluteFilePath()});
    };
    if (!binDirectory.isEmpty()) {
        for (const Known &runtime : known())
            add(runtime.name, QDir(binDirectory).filePath(runtime.name));
    }
    const QStringList searchPath = childSearchPath();
    for (const Known &runtime : known())
        add(runtime.name, QStandardPaths::findExecutable(runtime.name, searchPath));
    return found;
}

QFuture<std::optional<JsRuntime>> JsRuntimeFinder::find(const QString &binDirectory)
{
    return runInBackground<std::optional<JsRuntime>>([binDirectory] { return findNow(binDirectory); });
}

std::optional<JsRuntime> JsRuntimeFinder::findNow(const QString &binDirectory)
{
    // Taken as a copy because the version is written into it. A deno that is too old, hangs or
    // prints something unexpected just gives way to the next candidate.
    for (JsRuntime candidate : candidates(binDirectory)) {
        const std::optional<QString> output = versionOutput(candidate.path, {u"--version"_s});
        const std::optional<QString> version = output ? parseVersion(candidate.name, *output) : std::nullopt;
        if (version && isSupported(candidate.name, *version)) {
            candidate.version = *version;
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> JsRuntimeFinder::versionOutput(const QString &executable, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as input, a tool that reads stdin gets end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(executable, arguments);
    const int limit = int(versionTimeout.count());
    // Also false when the program could not be started. After a timeout, the second wait lets the
    // killed process end before `process` is destroyed.
    if (!process.waitForFinished(limit)) {
        process.kill();
        process.waitForFinished(limit);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

std::optional<QString> JsRuntimeFinder::parseVersion(const QString &name, const QString &output)
{
    for (const Known &runtime : known()) {
        if (runtime.name != name)
            continue;
        // Each runtime has its own pattern: "v22.3.0" gives "22.3.0" for node, but nothing for
        // deno.
        const QRegularExpressionMatch match = QRegularExpression(runtime.pattern).match(output.trimmed());
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

bool JsRuntimeFinder::isSupported(const QString &name, const QString &version)
{
    for (const Known &runtime : known()) {
        // Compared number by number: bun 1.2.9 is below 1.2.11, although it would sort after it as
        // text.
        if (runtime.name == name)
            return QVersionNumber::fromString(version) >= runtime.minimum;
    }
    return false;
}

bool JsRuntimeFinder::ytdlpTakesRuntimes(const QString &ytdlpVersion)
{
    static const QRegularExpression date(u"^\\s*(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})"_s);
    const QRegularExpressionMatch match = date.match(ytdlpVersion);
    if (!match.hasMatch())
        return false;
    // A fourth part is ignored and leading zeros vanish: "2023.03.04.1" becomes 2023.3.4, which is
    // below 2025.11.12.
    const QVersionNumber version(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const auto &[year, month, day] = firstYtdlpWithRuntimes;
    return version >= QVersionNumber(year, month, day);
}

bool JsRuntimeFinder::isMissingRuntimeWarning(const QString &warning)
{
    // The YouTube extractor's words since 2025.11.12, after its "[youtube] <id>: " prefix.
    return warning.contains("No supported JavaScript runtime could be found"_L1);
}

QStringList JsRuntimeFinder::ytdlpArguments(const JsRuntime &runtime)
{
    // Clearing first: otherwise an older deno on the search path, enabled by default, would
    // win over the runtime chosen here.
    return {u"--no-js-runtimes"_s, u"--js-runtimes"_s, runtime.name + u':' + runtime.path};
}

QStringList JsRuntimeOption::arguments()
{
    // The copy is made under the lock, so a later set() does not change a list already handed out.
    std::lock_guard guard(optionLock());
    return optionArguments();
}

void JsRuntimeOption::set(const QStringList &arguments)
{
    std::lock_guard guard(optionLock());
    optionArguments() = arguments;
}

QStringList JsRuntimeOption::argumentsFor(const std::optional<JsRuntime> &runtime,
                                          const std::optional<QString> &ytdlpVersion)
{
    // An unknown yt-dlp version is treated like one that is too old, since yt-dlp refuses to run
    // with an option it doesn't know.
    if (!runtime || !ytdlpVersion || !JsRuntimeFinder::ytdlpTakesRuntimes(*ytdlpVersion))
        return {};
    return JsRuntimeFinder::ytdlpArguments(*runtime);
}
