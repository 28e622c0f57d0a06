#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes a small bash script that stands in for a tool (yt-dlp, ffmpeg, aria2c) where a test
// needs exact behaviour: exit codes, error lines, hangs, garbage or malformed output (invalid
// UTF-8, CRLF, no final line feed). The steps run in the order they were added:
//
//   const QString ytdlp = FakeTool(dir.path())
//       .printOut("WEX| 50.0%|1MiB/s|00:01\n")
//       .printErr("ERROR: no space left\n")
//       .exitWith(1)
//       .write(u"yt-dlp"_s);
class FakeTool final
{
public:
    explicit FakeTool(const QString &folder);

    // Exactly these bytes (any byte value, no line feed added) on standard output / error.
    FakeTool &printOut(const QByteArray &bytes);
    FakeTool &printErr(const QByteArray &bytes);
    FakeTool &sleepFor(int milliseconds);
    // Saves the arguments the script was called with; read them with recordedArguments().
    FakeTool &recordArguments(const QString &file);
    // Any further bash command line, taken as it is.
    FakeTool &run(const QByteArray &bashCommand);
    // Last step: the process sleeps (as a plain sleep, no shell left) until it is killed.
    FakeTool &hang();
    // Last step: ends with this exit code (0 when no exit step is given).
    FakeTool &exitWith(int code);

    // Writes the script as folder/name, executable; returns its path, or an empty text on
    // failure (errorString() says why).
    QString write(const QString &name);
    // Writes the same script without any execute permission: the path exists but cannot run.
    QString writeNotExecutable(const QString &name);
    QString errorString() const { return m_errorString; }

    static QStringList recordedArguments(const QString &file);

private:
    QString writeScript(const QString &name, bool executable);

    QString m_folder;
    QByteArray m_body;
    QString m_errorString;
};
