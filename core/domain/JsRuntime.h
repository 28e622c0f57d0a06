#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>


// A JavaScript runtime yt-dlp can run YouTube's player code with. Since yt-dlp 2025.11.12
// YouTube extraction needs one; without it formats go missing or downloads fail.
struct JsRuntime
{
    QString name;    // as yt-dlp's --js-runtimes names it: deno, node, bun
    QString version; // as the runtime printed it, without any "v"
    QString path;

    friend bool operator==(const JsRuntime &, const JsRuntime &) = default;
};

// Finds the runtime yt-dlp is to use: the application's own bin folder first (where "Get
// deno" installs), then the children's search path, each name in yt-dlp's own order of
// preference. A runtime counts only when it runs within a short limit and is at least the
// version yt-dlp supports.
class JsRuntimeFinder final
{
public:
    JsRuntimeFinder() = delete;

    static constexpr std::chrono::milliseconds versionTimeout = std::chrono::seconds(10);
    // The first yt-dlp release that takes --js-runtimes.
    static constexpr int firstYtdlpWithRuntimes[] = {2025, 11, 12};

    // The whole look runs on a thread of its own and answers through one future (absent when
    // none qualifies); never fails. Attach continuations with a context object. One thread
    // and no chain of continuations: the application may quit while a look is under way, and
    // a chain left pending then fails inside Qt as it is torn down.
    static QFuture<std::optional<JsRuntime>> find(const QString &binDirectory);
    // The same look, blocking the calling thread (never the GUI thread) for up to
    // versionTimeout per candidate.
    static std::optional<JsRuntime> findNow(const QString &binDirectory);
    // The first line a tool prints for `arguments`, run with a limit, blocking the calling
    // thread; absent when it cannot run, fails or is too slow.
    static std::optional<QString> versionOutput(const QString &executable, const QStringList &arguments);

    // The executables to try, in order: `binDirectory` first, then the search path.
    static QList<JsRuntime> candidates(const QString &binDirectory);
    // The version in a runtime's --version output (lines joined without separators).
    static std::optional<QString> parseVersion(const QString &name, const QString &output);
    static bool isSupported(const QString &name, const QString &version);
    // yt-dlp's own version ("2025.11.12", "2023.03.04.1") is new enough for --js-runtimes.
    static bool ytdlpTakesRuntimes(const QString &ytdlpVersion);
    // yt-dlp's warning (marker removed) that YouTube was read without any runtime.
    static bool isMissingRuntimeWarning(const QString &warning);
    // What yt-dlp is told: exactly this runtime, none of its defaults.
    static QStringList ytdlpArguments(const JsRuntime &runtime);
};

// What every yt-dlp run of this process passes about the JavaScript runtime, put in front of
// its other arguments. Empty until the runtime and yt-dlp's version are known, and for a
// yt-dlp too old to know the option. Safe from any thread.
class JsRuntimeOption final
{
public:
    JsRuntimeOption() = delete;

    static QStringList arguments();
    static void set(const QStringList &arguments);
    // The arguments for this runtime and this yt-dlp version.
    static QStringList argumentsFor(const std::optional<JsRuntime> &runtime,
                                    const std::optional<QString> &ytdlpVersion);
};
