#pragma once

#include "VideoInfo.h"

#include <QString>

#include <optional>

// Which of a video's formats a download takes, and how that is put to yt-dlp: the rules every
// way of starting a download shares.
namespace FormatChoice {

// The format chosen for the user until he chooses another: the tallest video format, or the
// audio format of the highest bitrate when only audio is wanted; the earliest wins a tie.
std::optional<QString> defaultFormatId(const VideoInfo &info, bool audioOnly);

// yt-dlp's selector for a chosen format: a video without sound gets the best audio added.
QString selectorFor(const VideoFormat &format);

// The selector of a download nobody chooses a format for (a batch): the tallest video format
// with audio added when it has none, or the best audio. Absent when there is no video format.
std::optional<QString> unattendedSelector(const VideoInfo &info, bool audioOnly);

// What a watched channel's new videos download as: the best video with the best audio.
inline const QString automaticSelector = QStringLiteral("bestvideo*+bestaudio/best");

} // namespace FormatChoice
