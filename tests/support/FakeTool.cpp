/*
 * Builds a bash script step by step and writes it where a test can run it in place of a real
 * program. Each step appends one line to m_body and returns the object for chaining; the write
 * methods put the interpreter line in front of that body. recordArguments() and
 * recordedArguments() share one file format, each argument ended by a NUL.
 */
#include "FakeTool.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

// Every byte as an octal escape inside printf's format: no quoting, "%" or NUL problems.
static QByteArray printfCommand(const QByteArray &bytes, const QByteArray &redirection)
{
    QByteArray format;
    format.reserve(bytes.size() * 4);
    for (const char byte : bytes) {
        // Unsigned, so that bytes above 127 do not become negative before the shifts. Three digits
        // are written each time, so a digit that follows cannot join the escape: 0xE9 is 233 =
        // 3*64 + 5*8 + 1 and gives \351.
        const auto value = static_cast<unsigned char>(byte);
        format += '\\';
        format += char('0' + (value >> 6));
        format += char('0' + ((value >> 3) & 7));
        format += char('0' + (value & 7));
    }
    return "printf '" + format + "'" + redirection;
}

// A single quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
static QByteArray shellQuoted(const QString &text)
{
    QByteArray quoted = text.toLocal8Bit();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

FakeTool::FakeTool(const QString &folder)
    : m_folder(folder)
{
}

FakeTool &FakeTool::printOut(const QByteArray &bytes)
{
    return run(printfCommand(bytes, {}));
}

FakeTool &FakeTool::printErr(const QByteArray &bytes)
{
    return run(printfCommand(bytes, " >&2"));
}

FakeTool &FakeTool::sleepFor(int milliseconds)
{
    // In seconds with three decimals: 1500 gives "sleep 1.500".
    return run("sleep " + QByteArray::number(milliseconds / 1000.0, 'f', 3));
}

FakeTool &FakeTool::recordArguments(const QString &file)
{
    // printf with no argument would still print one empty field, hence the test.
    const QByteArray target = shellQuoted(file);
    // The first redirection creates or empties the file, so a call without arguments also clears
    // an earlier record.
    return run(": > " + target + "; if [ $# -gt 0 ]; then printf '%s\\0' \"$@\" > " + target + "; fi");
}

FakeTool &FakeTool::run(const QByteArray &bashCommand)
{
    m_body += bashCommand + '\n';
    return *this;
}

FakeTool &FakeTool::hang()
{
    // exec replaces bash, so killing the started process ends the sleep itself.
    return run("exec sleep 86400");
}

FakeTool &FakeTool::exitWith(int code)
{
    return run("exit " + QByteArray::number(code));
}

QString FakeTool::write(const QString &name)
{
    return writeScript(name, true);
}

QString FakeTool::writeNotExecutable(const QString &name)
{
    return writeScript(name, false);
}

QString FakeTool::writeScript(const QString &name, bool executable)
{
    QFile file(QDir(m_folder).filePath(name));
    // Set explicitly, so a script written over an executable one loses that permission when it
    // should.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write("#!/bin/bash\n" + m_body) < 0 || !file.setPermissions(permissions)) {
        m_errorString = u"cannot write the fake tool %1: %2"_s.arg(file.fileName(), file.errorString());
        return {};
    }
    file.close();
    return file.fileName();
}

QStringList FakeTool::recordedArguments(const QString &file)
{
    QFile recorded(file);
    if (!recorded.open(QIODevice::ReadOnly))
        return {};
    // "a", NUL, "b c", NUL splits into "a", "b c" and an empty tail, which gives two arguments. An
    // empty file splits into one empty piece and gives none.
    QStringList arguments;
    const QList<QByteArray> pieces = recorded.readAll().split('\0');
    // printf ends every argument with a NUL, so the last piece is always the empty tail.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        arguments.append(QString::fromLocal8Bit(pieces.at(i)));
    return arguments;
}
