#pragma once

#include "domain/JsRuntime.h"

#include <QObject>
#include <QString>

#include <optional>

// What this run knows about the JavaScript runtime and the yt-dlp it is for, found off the GUI
// thread at start and again after a change (a runtime installed, yt-dlp updated). Each time
// it also sets what every yt-dlp run is told (JsRuntimeOption). GUI thread only.
class JsRuntimeState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsRuntimeState)

public:
    JsRuntimeState(QString ytdlpPath, QString binDirectory, QObject *parent = nullptr);

    // The application's own; made on first use from AppServices' locations.
    static JsRuntimeState &shared();

    // Looks again; `changed` follows when the answer is in. A look still running is superseded.
    void refresh();

    bool known() const { return m_known; }
    std::optional<JsRuntime> runtime() const { return m_runtime; }
    std::optional<QString> ytdlpVersion() const { return m_ytdlpVersion; }
    // The yt-dlp in use needs a runtime for YouTube (2025.11.12 or newer).
    bool ytdlpNeedsRuntime() const;
    QString binDirectory() const { return m_binDirectory; }

Q_SIGNALS:
    void changed();

private:
    // The steps of one look, each answering on the GUI thread: the versions are asked with
    // short commands of the GUI thread's own, as every other start-up check does, so a look
    // still under way when the application quits leaves no process or thread of its own
    // running into the teardown.
    void askYtdlp(quint64 look);
    void listCandidates(quint64 look, const std::optional<QString> &ytdlpVersion);
    void askRuntime(quint64 look, const std::optional<QString> &ytdlpVersion,
                    const QList<JsRuntime> &candidates, qsizetype next);
    void settle(quint64 look, const std::optional<QString> &ytdlpVersion,
                const std::optional<JsRuntime> &runtime);

    QString m_ytdlpPath;
    QString m_binDirectory;
    quint64 m_looks = 0;
    bool m_known = false;
    std::optional<JsRuntime> m_runtime;
    std::optional<QString> m_ytdlpVersion;
};
