#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What `reelhold [--background] [LINK...]` asks for: the links to open and whether to start
// without the window, or an answer printed at once (help, version, or why the arguments are
// refused). Parsed before any window system is touched, so that help and errors work in a
// terminal without a display. Texts are in the interface language.
struct CommandLine final
{
    static constexpr int usageError = 2;

    QStringList links;           // trimmed, in order; never one that begins with "-"
    bool background = false;     // --background: start without showing the window
    std::optional<int> exitCode; // set when the program ends right away with it
    QString output;              // for standard output (help, version)
    QString error;               // one line for standard error

    // `arguments` as main() got them, the program's name first.
    static CommandLine parse(const QStringList &arguments, const QString &version);

    // Whether a link may be handed on: a link that begins with "-" would read as an option to
    // yt-dlp, and is refused as the Home screen refuses it.
    static bool acceptsLink(const QString &link);
    // Trimmed of white space and line breaks.
    static QString cleanLink(const QString &link);
};
