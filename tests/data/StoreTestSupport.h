#pragma once

#include "data/DatabaseQueue.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>

// Reads what the code under test left in the database, without going through it.
inline QStringList queryTexts(DatabaseQueue &queue, const char *sql)
{
    return queue.read([&](Database &database) {
        QStringList texts;
        Statement statement = database.prepare(sql);
        while (statement.step())
            texts.append(statement.isNull(0) ? QStringLiteral("<NULL>") : statement.text(0));
        return texts;
    });
}

inline qint64 queryInt(DatabaseQueue &queue, const char *sql)
{
    return queue.read([&](Database &database) {
        Statement statement = database.prepare(sql);
        statement.step();
        return statement.int64(0);
    });
}

// The exception of type E that fn throws, or absent when it throws nothing.
template <typename E, typename Fn>
std::optional<E> thrownBy(Fn &&fn)
{
    try {
        fn();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

// The number of file descriptors this process holds open.
inline qsizetype openFileCount()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
