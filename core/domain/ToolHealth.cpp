/*
 * Locates the command-line tools a download relies on and turns the result into a ToolStatus.
 * check() runs locate() and installCommand() on a background thread, then starts the located tool
 * and hands its output to parseVersion(), which decides between found and broken. requireFfmpeg()
 * uses the same locate(), but blocking, to refuse a request before it starts. Lookups by name, of
 * tools and package managers alike, go through childSearchPath(). No result is cached, so a tool
 * installed in the meantime is seen by the next call.
 */
#include "ToolHealth.h"

#include "BoundedCommand.h"
#include "MissingToolError.h"
#include "RunInBackground.h"
#include "process/ProcessRunner.h"

#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QStringList childSearchPath()
{
    // An unset PATH is passed on as nullopt, while a PATH set to nothing stays a value, so
    // ProcessRunner can tell the two apart.
    const QByteArray inherited = qgetenv("PATH");
    const QByteArray path = ProcessRunner::childSearchPath(
        inherited.isNull() ? std::nullopt : std::optional<QByteArray>(inherited));
    // Empty entries are dropped: "/usr/bin::/bin" gives two folders.
    return QString::fromLocal8Bit(path).split(u':', Qt::SkipEmptyParts);
}

bool isExecutableFile(const QString &path)
{
    // Folders usually carry the execute bit as well, so isExecutable() alone would accept one. A
    // symbolic link is judged by its target.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QStringList versionArguments(ToolStatus::Tool tool)
{
    // ffmpeg spells its long options with a single dash.
    return {tool == ToolStatus::Tool::ffmpeg ? u"-version"_s : u"--version"_s};
}

ToolStatus status(ToolStatus::Tool tool, ToolStatus::State state, const QString &path)
{
    ToolStatus made;
    made.tool = tool;
    made.state = state;
    made.path = path;
    return made;
}

// What a tool printed, fit for one line of the interface: control characters dropped, runs
// of white space made one blank, cut short.
QString printable(const QString &output)
{
    QString kept;
    // A control character becomes a blank instead of vanishing, so words on two lines stay apart:
    // "a\n\tb" ends as "a b". The cut to 80 characters comes last and so counts the merged text.
    for (const QChar character : output)
        kept += character.category() == QChar::Other_Control ? u' ' : character;
    return kept.simplified().left(80);
}

QString failureText(const std::exception &error)
{
    // An error text of nothing but white space is empty after printable() and gets the fixed
    // wording, so a broken tool still has a problem to show.
    const QString text = printable(QString::fromUtf8(error.what()));
    return text.isEmpty() ? u"exited with an error"_s : text;
}

} // namespace

QFuture<ToolStatus> ToolHealth::check(ToolStatus::Tool tool, const std::optional<QString> &path, QObject *context)
{
    // The file-system part first, off the calling thread; what it found becomes the answer
    // unless the tool is there to be asked for its version.
    return runInBackground<ToolStatus>([tool, path] {
               const std::optional<QString> found = locate(tool, path);
               // A configured path that does not work is kept in the status, so the user can be
               // told which one was tried; without one the path stays empty.
               ToolStatus located = status(tool, found ? ToolStatus::State::found : ToolStatus::State::missing,
                                           found.value_or(path.value_or(QString())));
               // Set for a found tool too, because this search reads the file system and belongs
               // on this thread. It is taken back below once the version has been read.
               located.installCommand = installCommand(tool);
               return located;
           })
        .then(context, [tool](ToolStatus located) -> QFuture<ToolStatus> {
            // Both branches must return a future, so the finished answer is wrapped in a ready
            // one; unwrap() then flattens the nesting for the caller.
            if (located.state == ToolStatus::State::missing)
                return QtFuture::makeReadyFuture(located);
            return BoundedCommand::start(located.path, versionArguments(tool), versionTimeout)
                .then([located](const CommandOutput &output) mutable {
                    if (const std::optional<QString> version = parseVersion(located.tool, output.output)) {
                        located.version = *version;
                        // Only a tool that answered properly loses the install command; a broken
                        // one keeps it as the way to repair it.
                        located.installCommand.reset();
                    } else {
                        located.state = ToolStatus::State::broken;
                        located.problem = u"unexpected version output: "_s + printable(output.output);
                    }
                    return located;
                })
                .onFailed([located](const std::exception &error) mutable {
                    // A run that fails becomes an ordinary status here, so the caller handles a
                    // broken tool as a value and not as an exception.
                    located.state = ToolStatus::State::broken;
                    located.problem = failureText(error);
                    return located;
                });
        })
        .unwrap();
}

std::optional<QString> ToolHealth::parseVersion(ToolStatus::Tool tool, const QString &output)
{
    // BoundedCommand joins the lines without separators: the tools' first words are enough.
    static const QRegularExpression ytdlp(u"^\\s*(\\d{4}\\.\\d{1,2}\\.\\d{1,2}(?:\\.\\d+)?)\\s*$"_s);
    static const QRegularExpression ffmpeg(u"^ffmpeg version (\\S+)"_s);
    static const QRegularExpression aria2(u"^aria2 version (\\S+)"_s);
    const QRegularExpression *pattern = &ytdlp;
    if (tool == ToolStatus::Tool::ffmpeg)
        pattern = &ffmpeg;
    else if (tool == ToolStatus::Tool::aria2c)
        pattern = &aria2;
    const QRegularExpressionMatch match = pattern->match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool ToolHealth::needsFfmpeg(const StartDownloadRequest &request)
{
    // A "+" anywhere in the selector counts, also in a fallback: "best/bv+ba" asks for ffmpeg
    // although its first choice may need no merging.
    return request.formatSelector.contains(u'+') || request.audioOnly || request.embedMetadata
        || request.splitChapters;
}

std::optional<QString> ToolHealth::locate(ToolStatus::Tool tool, const std::optional<QString> &configured)
{
    if (configured)
        return isExecutableFile(*configured) ? configured : std::nullopt;
    const QString found = QStandardPaths::findExecutable(executableName(tool), childSearchPath());
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

void ToolHealth::requireFfmpeg(const StartDownloadRequest &request, const std::optional<QString> &configured)
{
    // The request is tested first, so a download that needs no ffmpeg causes no file-system
    // access.
    if (needsFfmpeg(request) && !locate(ToolStatus::Tool::ffmpeg, configured))
        throw MissingToolError(ffmpegMissingMessage());
}

std::optional<QString> ToolHealth::installCommand(ToolStatus::Tool tool)
{
    // The order is the priority: with both brew and apt-get present, brew is suggested. Each
    // command ends in a blank because the package name is appended directly.
    const struct
    {
        QString program;
        QString command;
    } managers[] = {
        {u"brew"_s, u"brew install "_s},
        {u"apt-get"_s, u"sudo apt install "_s},
        {u"dnf"_s, u"sudo dnf install "_s},
        {u"pacman"_s, u"sudo pacman -S "_s},
        {u"zypper"_s, u"sudo zypper install "_s},
    };
    const QStringList searchPath = childSearchPath();
    for (const auto &[program, command] : managers) {
        if (!QStandardPaths::findExecutable(program, searchPath).isEmpty())
            return command + packageName(tool);
    }
    return std::nullopt;
}

QString ToolHealth::packageName(ToolStatus::Tool tool)
{
    // There is no default case, so the compiler can warn when a tool is added to the enum but not
    // here.
    switch (tool) {
    case ToolStatus::Tool::ytdlp:
        return u"yt-dlp"_s;
    case ToolStatus::Tool::ffmpeg:
        return u"ffmpeg"_s;
    case ToolStatus::Tool::aria2c:
        return u"aria2"_s;
    }
    return {};
}

QString ToolHealth::executableName(ToolStatus::Tool tool)
{
    // Only aria2 has a program named differently from its package.
    return tool == ToolStatus::Tool::aria2c ? u"aria2c"_s : packageName(tool);
}

QString ToolHealth::ffmpegMissingMessage()
{
    const std::optional<QString> command = installCommand(ToolStatus::Tool::ffmpeg);
    return u"ffmpeg is missing, and this download needs it to merge formats, extract audio, embed "
           "metadata or split chapters. "_s
        + (command ? u"Install it with: "_s + *command : u"Install the ffmpeg package of your system."_s);
}
