/*
 * Turns the argument list into a CommandLine value and leaves printing and exiting to the caller.
 * parse() looks at parser errors first, then help, version and the links, and the first that
 * applies decides: "--help --version" gives the help, while "--help --foo" is refused. One refused
 * link fails the whole call.
 */
#include "CommandLine.h"

#include "i18n/Localization.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString programName(const QStringList &arguments)
{
    return arguments.isEmpty() ? u"reelhold"_s : QFileInfo(arguments.constFirst()).fileName();
}

CommandLine failure(const QString &program, const QString &message)
{
    CommandLine result;
    result.exitCode = CommandLine::usageError;
    result.error = program + u": "_s + message + u'\n';
    return result;
}

// The refused option as it was typed ("-x", "--foo=1"), not as the parser split it up.
QString unknownOption(const QStringList &arguments)
{
    // Must name the same options as parse() registers, or a valid one could be reported as the
    // unknown one. "-hx" comes back whole, although the parser names only "x".
    static const QStringList known {u"-h"_s, u"--help"_s, u"-v"_s, u"--version"_s, u"--background"_s};
    for (const QString &argument : arguments.mid(1)) {
        if (argument == u"--")
            break;
        if (argument.startsWith(u'-') && !known.contains(argument))
            return argument;
    }
    return {};
}

// The manual page's synopsis, options and description are made from this text at build time:
// keep one option per line, its names, two spaces or more, then its description.
QString helpText(const QString &program, const QString &version)
{
    // arg() with several strings replaces all markers in one pass, so a "%1" inside a translated
    // text stays as it is.
    return u"Reelhold %1\n%2\n\n%3\n\n  -h, --help        %4\n  -v, --version     %5\n      --background  %6\n\n%7\n"_s
        .arg(version, t(u"about.summary"), t(u"cli.usage", {{u"program", program}}), t(u"cli.help"),
             t(u"cli.version"), t(u"cli.background"), t(u"cli.links"));
}

} // namespace

QString CommandLine::cleanLink(const QString &link)
{
    return link.trimmed();
}

bool CommandLine::acceptsLink(const QString &link)
{
    // Cleaned first, so " -x" is refused like "-x". An empty link passes here and is dropped by
    // parse().
    return !cleanLink(link).startsWith(u'-');
}

CommandLine CommandLine::parse(const QStringList &arguments, const QString &version)
{
    const QString program = programName(arguments);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList {u"h"_s, u"help"_s});
    const QCommandLineOption showVersion(QStringList {u"v"_s, u"version"_s});
    const QCommandLineOption background(u"background"_s);
    parser.addOptions({help, showVersion, background});
    parser.addPositionalArgument(u"links"_s, QString(), u"[LINK...]"_s);

    if (!parser.parse(arguments)) {
        // Without unknown names the error is of another kind, such as a value given to a flag
        // ("--background=1"), and the parser's own text explains it.
        if (parser.unknownOptionNames().isEmpty())
            return failure(program, parser.errorText());
        return failure(program, t(u"cli.unknownOption", {{u"option", unknownOption(arguments)}, {u"program", program}}));
    }
    CommandLine result;
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.output = helpText(program, version);
        return result;
    }
    if (parser.isSet(showVersion)) {
        result.exitCode = 0;
        result.output = u"Reelhold "_s + version + u'\n';
        return result;
    }
    result.background = parser.isSet(background);
    for (const QString &argument : parser.positionalArguments()) {
        const QString link = cleanLink(argument);
        // An argument with a leading "-" can still get here after "--", or with a space in front
        // of it.
        if (!acceptsLink(link))
            return failure(program, u"“%1”: "_s.arg(link) + t(u"error.invalidUrl"));
        if (!link.isEmpty())
            result.links.append(link);
    }
    return result;
}
