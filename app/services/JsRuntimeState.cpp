/*
 * Finds the yt-dlp version and a JavaScript runtime for it in a chain of asynchronous steps.
 * refresh() starts a look, each step passes its result to the next as an argument, and settle()
 * stores the answer, sets the yt-dlp option and emits changed(). Until then the members keep the
 * previous answer. A look carries its number along, and a callback whose number no longer equals
 * m_looks stops, so only the newest look can settle.
 */
#include "JsRuntimeState.h"

#include "AppServices.h"
#include "domain/BoundedCommand.h"
#include "domain/RunInBackground.h"
#include "domain/ToolHealth.h"

#include <QDir>

using namespace Qt::StringLiterals;

JsRuntimeState::JsRuntimeState(QString ytdlpPath, QString binDirectory, QObject *parent)
    : QObject(parent), m_ytdlpPath(std::move(ytdlpPath)), m_binDirectory(std::move(binDirectory))
{
}

JsRuntimeState &JsRuntimeState::shared()
{
    // Never destroyed, like the services it serves: a look still under way when the
    // application quits holds continuations bound to it, and Qt follows them after the
    // application object is gone.
    static JsRuntimeState *state = new JsRuntimeState(
        AppServices::ytdlpPath(), QDir(AppServices::locations().appDataDirectory).filePath(u"bin"_s));
    return *state;
}

void JsRuntimeState::refresh()
{
    // With look 1 still running, a second call raises m_looks to 2; look 1 then ends at its next
    // callback without sending changed().
    askYtdlp(++m_looks);
}

void JsRuntimeState::askYtdlp(quint64 look)
{
    BoundedCommand::start(m_ytdlpPath, {u"--version"_s}, JsRuntimeFinder::versionTimeout)
        .then(this, [this, look](const CommandOutput &output) {
            if (look == m_looks)
                listCandidates(look, ToolHealth::parseVersion(ToolStatus::Tool::ytdlp, output.output));
        })
        .onFailed(this, [this, look](const std::exception &) {
            // A yt-dlp that cannot be asked leaves the version absent, and the search for a
            // runtime goes on.
            if (look == m_looks)
                listCandidates(look, std::nullopt);
        });
}

void JsRuntimeState::listCandidates(quint64 look, const std::optional<QString> &ytdlpVersion)
{
    // Looking along the search path touches the disk: off the GUI thread.
    runInBackground<QList<JsRuntime>>([bin = m_binDirectory] { return JsRuntimeFinder::candidates(bin); })
        .then(this, [this, look, ytdlpVersion](const QList<JsRuntime> &candidates) {
            if (look == m_looks)
                askRuntime(look, ytdlpVersion, candidates, 0);
        })
        .onFailed(this, [this, look, ytdlpVersion](const std::exception &) {
            // A failed search settles as no runtime, so known() still becomes true and changed()
            // is still sent.
            if (look == m_looks)
                settle(look, ytdlpVersion, std::nullopt);
        });
}

// One candidate at a time, in the order of preference; the first that qualifies is the answer.
void JsRuntimeState::askRuntime(quint64 look, const std::optional<QString> &ytdlpVersion,
                                const QList<JsRuntime> &candidates, qsizetype next)
{
    // Also reached at once for an empty list. With two candidates that both fail or are
    // unsupported, next runs 0, 1, 2 and the look ends here.
    if (next >= candidates.size()) {
        settle(look, ytdlpVersion, std::nullopt);
        return;
    }
    const JsRuntime candidate = candidates.at(next);
    // The callbacks capture the list and the version by copy: the reference parameters may be gone
    // when the answer comes.
    BoundedCommand::start(candidate.path, {u"--version"_s}, JsRuntimeFinder::versionTimeout)
        .then(this, [=, this](const CommandOutput &output) {
            if (look != m_looks)
                return;
            const std::optional<QString> version = JsRuntimeFinder::parseVersion(candidate.name, output.output);
            if (version && JsRuntimeFinder::isSupported(candidate.name, *version)) {
                JsRuntime found = candidate;
                found.version = *version;
                settle(look, ytdlpVersion, found);
            } else {
                askRuntime(look, ytdlpVersion, candidates, next + 1);
            }
        })
        .onFailed(this, [=, this](const std::exception &) {
            if (look == m_looks)
                askRuntime(look, ytdlpVersion, candidates, next + 1);
        });
}

void JsRuntimeState::settle(quint64 look, const std::optional<QString> &ytdlpVersion,
                            const std::optional<JsRuntime> &runtime)
{
    if (look != m_looks)
        return;
    m_ytdlpVersion = ytdlpVersion;
    m_runtime = runtime;
    m_known = true;
    // Set before changed() is emitted, so a slot that starts yt-dlp finds the new arguments in
    // place.
    JsRuntimeOption::set(JsRuntimeOption::argumentsFor(runtime, ytdlpVersion));
    Q_EMIT changed();
}

bool JsRuntimeState::ytdlpNeedsRuntime() const
{
    // False while the version is absent: before the first look settles, or after one that got no
    // readable version.
    return m_ytdlpVersion && JsRuntimeFinder::ytdlpTakesRuntimes(*m_ytdlpVersion);
}
