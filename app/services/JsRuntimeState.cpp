#include "JsRuntimeState.h"

#include "AppServices.h"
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
    const quint64 look = ++m_looks;
    struct Found
    {
        std::optional<QString> ytdlpVersion;
        std::optional<JsRuntime> runtime;
    };
    // One thread for the whole look and one continuation: see JsRuntimeFinder::find.
    runInBackground<Found>([ytdlp = m_ytdlpPath, bin = m_binDirectory] {
        const std::optional<QString> output = JsRuntimeFinder::versionOutput(ytdlp, {u"--version"_s});
        return Found{output ? ToolHealth::parseVersion(ToolStatus::Tool::ytdlp, *output) : std::nullopt,
                     JsRuntimeFinder::findNow(bin)};
    }).then(this, [this, look](const Found &found) {
        if (look != m_looks)
            return;
        m_ytdlpVersion = found.ytdlpVersion;
        m_runtime = found.runtime;
        m_known = true;
        JsRuntimeOption::set(JsRuntimeOption::argumentsFor(found.runtime, found.ytdlpVersion));
        Q_EMIT changed();
    });
}

bool JsRuntimeState::ytdlpNeedsRuntime() const
{
    return m_ytdlpVersion && JsRuntimeFinder::ytdlpTakesRuntimes(*m_ytdlpVersion);
}
