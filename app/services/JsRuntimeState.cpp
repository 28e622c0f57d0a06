#include "JsRuntimeState.h"

#include "AppServices.h"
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
    ToolHealth::check(ToolStatus::Tool::ytdlp, m_ytdlpPath, this)
        .then(this, [this, look](const ToolStatus &ytdlp) {
            if (look != m_looks)
                return;
            const std::optional<QString> version =
                ytdlp.state == ToolStatus::State::found ? std::optional<QString>(ytdlp.version) : std::nullopt;
            JsRuntimeFinder::find(m_binDirectory, this).then(this, [this, look, version](const std::optional<JsRuntime> &found) {
                if (look != m_looks)
                    return;
                m_ytdlpVersion = version;
                m_runtime = found;
                m_known = true;
                JsRuntimeOption::set(JsRuntimeOption::argumentsFor(found, version));
                Q_EMIT changed();
            });
        });
}

bool JsRuntimeState::ytdlpNeedsRuntime() const
{
    return m_ytdlpVersion && JsRuntimeFinder::ytdlpTakesRuntimes(*m_ytdlpVersion);
}
