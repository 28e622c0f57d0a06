#pragma once

#include <QDir>
#include <QDirIterator>
#include <QString>

// The bytes of every file below `folder`, hidden ones included: what a download has fetched.
inline qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += files.nextFileInfo().size();
    return total;
}
