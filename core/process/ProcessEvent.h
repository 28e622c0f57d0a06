#pragma once

#include <QByteArray>
#include <QString>

// One thing a child process said or did: a line on either stream, or its end.
// `terminated` is always the last event of a runner and comes exactly once.
struct ProcessEvent
{
    enum class Kind { stdoutLine, stderrLine, terminated };

    Kind kind = Kind::terminated;
    QString text;     // the line, without its line feed (empty for `terminated`)
    int exitCode = 0; // exit code, or the signal's number when a signal ended the child
    // A standard-output line's bytes as the child wrote them, from runners that keep them
    // (see ProcessRunner::StdoutLines); empty otherwise.
    QByteArray bytes;

    static ProcessEvent stdoutLine(QString line)
    {
        return {Kind::stdoutLine, std::move(line), 0, {}};
    }
    static ProcessEvent stderrLine(QString line)
    {
        return {Kind::stderrLine, std::move(line), 0, {}};
    }
    static ProcessEvent terminated(int code) { return {Kind::terminated, {}, code, {}}; }

    friend bool operator==(const ProcessEvent &, const ProcessEvent &) = default;
};
