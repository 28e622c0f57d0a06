#pragma once

#include <QString>

#include <optional>

// What one check found out about a tool the downloads use.
struct ToolStatus
{
    enum class Tool { ytdlp, ffmpeg, aria2c };
    enum class State { found, missing, broken };

    Tool tool = Tool::ytdlp;
    State state = State::missing;
    QString path;    // the executable that was checked; empty when none was found
    QString version; // found only
    QString problem; // broken only: why it does not count as working (exit, time-out, output)
    // Missing or broken: the shell command that installs it here, when a known package
    // manager was found.
    std::optional<QString> installCommand;

    friend bool operator==(const ToolStatus &, const ToolStatus &) = default;
};
