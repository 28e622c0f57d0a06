#pragma once

#include "domain/VideoInfo.h"

#include <QList>

// A video's formats as the screen's three tables list them: with video (tallest first), audio
// alone (highest bit rate first) and neither (tallest first). Equal values keep their order.
struct FormatGroups
{
    QList<VideoFormat> video;
    QList<VideoFormat> audio;
    QList<VideoFormat> other;

    static FormatGroups of(const QList<VideoFormat> &formats);
    bool anyVideoWithoutAudio() const;
};
