// Placing finished files: free names, no replacement, and copies across file systems.

#include "domain/DownloadManager.h"
#include "domain/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// WriteOnly truncates an existing file, and a short write counts as failure. The parent folder has
// to exist already, since QFile::open does not make one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, just like an empty one, so the tests compare with
// contents or sizes that are not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Equal results mean that both paths lie on one file system, where a rename can do the work of a
// move.
dev_t deviceOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

} // namespace

class TestDownloadFiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uniqueDestination_data();
    void uniqueDestination();
    void moveSkipsTakenNames();
    void moveCreatesTheOutputFolder();
    void failedMoveThrowsAndKeepsTheSource();
    void copiesAcrossFileSystems();
    void fullOutputDiskSaysSo();
    void concurrentMovesLoseNothing();
    void leftoversMoveInNameOrder();
};

void TestDownloadFiles::uniqueDestination_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << u"video.mp4"_s << QStringList() << u"video.mp4"_s;
    QTest::newRow("taken once") << u"video.mp4"_s << QStringList{u"video.mp4"_s} << u"video (1).mp4"_s;
    QTest::newRow("taken twice") << u"clip.mp4"_s << QStringList{u"clip.mp4"_s, u"clip (1).mp4"_s}
                                 << u"clip (2).mp4"_s;
    QTest::newRow("no extension") << u"name"_s << QStringList{u"name"_s} << u"name (1)"_s;
    QTest::newRow("last dot only") << u"a.b.webm"_s << QStringList{u"a.b.webm"_s} << u"a.b (1).webm"_s;
    // The trailing slash in the taken list asks the test to make a folder instead of a file; a
    // folder of that name blocks it just the same.
    QTest::newRow("a folder counts") << u"x.mp4"_s << QStringList{u"x.mp4/"_s} << u"x (1).mp4"_s;
}

void TestDownloadFiles::uniqueDestination()
{
    QFETCH(QString, filename);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    for (const QString &name : taken) {
        if (name.endsWith(u'/'))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(writeFile(dir.filePath(name), "x"));
    }
    // For "a.b.webm" the number goes before the last dot and gives "a.b (1).webm"; a name without
    // a dot gets it at the end.
    QCOMPARE(DownloadFiles::uniqueDestination(filename, dir.path()), dir.filePath(expected));
}

void TestDownloadFiles::moveSkipsTakenNames()
{
    QTemporaryDir temp, out;
    QVERIFY(writeFile(out.filePath(u"clip.mp4"_s), "old"));
    QVERIFY(writeFile(out.filePath(u"clip (1).mp4"_s), "older"));
    // A dangling link is an entry too: it must not be replaced either.
    QVERIFY(QFile::link(out.filePath(u"gone"_s), out.filePath(u"clip (2).mp4"_s)));
    QVERIFY(writeFile(temp.filePath(u"clip.mp4"_s), "new"));

    // The plain name, (1) and the link at (2) are taken, which leaves (3). QFile::exists follows
    // links and answers false for a dangling one, so such a check alone would take (2) for free.
    const QString placed = DownloadFiles::moveToOutputDir(temp.filePath(u"clip.mp4"_s), out.path());
    QCOMPARE(placed, out.filePath(u"clip (3).mp4"_s));
    QCOMPARE(readFile(placed), QByteArray("new"));
    QCOMPARE(readFile(out.filePath(u"clip.mp4"_s)), QByteArray("old"));
    QCOMPARE(readFile(out.filePath(u"clip (1).mp4"_s)), QByteArray("older"));
    QVERIFY(!QFile::exists(temp.filePath(u"clip.mp4"_s)));
}

void TestDownloadFiles::moveCreatesTheOutputFolder()
{
    QTemporaryDir temp, out;
    QVERIFY(writeFile(temp.filePath(u"a.mkv"_s), "a"));
    // Two levels are missing here, so making just the last one would not be enough.
    const QString folder = out.filePath(u"new/deeper"_s);
    QCOMPARE(DownloadFiles::moveToOutputDir(temp.filePath(u"a.mkv"_s), folder),
             folder + u"/a.mkv"_s);
}

void TestDownloadFiles::failedMoveThrowsAndKeepsTheSource()
{
    QTemporaryDir temp, out;
    QVERIFY(writeFile(temp.filePath(u"a.mp4"_s), "keep me"));
    // A regular file cannot hold a folder, so "blocker/sub" cannot be made even by root, whom
    // missing permissions would not stop.
    QVERIFY(writeFile(out.filePath(u"blocker"_s), "file"));
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             DownloadFiles::moveToOutputDir(temp.filePath(u"a.mp4"_s),
                                                              out.filePath(u"blocker/sub"_s)));
    QCOMPARE(readFile(temp.filePath(u"a.mp4"_s)), QByteArray("keep me"));
    // No partial copy is left behind anywhere.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"blocker"_s});
}

void TestDownloadFiles::copiesAcrossFileSystems()
{
    QTemporaryDir out;
    const QString shm = u"/dev/shm"_s;
    // On one file system a plain rename could succeed and the copying would go untested.
    if (!QFileInfo(shm).isWritable() || deviceOf(shm) == deviceOf(out.path()))
        QSKIP("needs /dev/shm on another file system than the temporary folder");
    QTemporaryDir temp(shm + u"/reelhold-XXXXXX"_s);
    QVERIFY(temp.isValid());
    // 3 MiB plus 17 bytes make 3145745, which is no multiple of a usual block size, so a copy that
    // drops the last short block shows up in the comparison.
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'v');
    QVERIFY(writeFile(temp.filePath(u"clip.mp4"_s), bytes));
    QVERIFY(writeFile(out.filePath(u"clip.mp4"_s), "old"));

    const QString placed = DownloadFiles::moveToOutputDir(temp.filePath(u"clip.mp4"_s), out.path());
    QCOMPARE(placed, out.filePath(u"clip (1).mp4"_s));
    QCOMPARE(readFile(placed), bytes);
    QCOMPARE(readFile(out.filePath(u"clip.mp4"_s)), QByteArray("old"));
    QVERIFY(!QFile::exists(temp.filePath(u"clip.mp4"_s)));
    // Hidden files are listed too, because a partial copy carries a leading dot. The two expected
    // entries are the old file and the placed one.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no partial left
}

void TestDownloadFiles::fullOutputDiskSaysSo()
{
    // A 1 MiB file system as the output folder's disk, for a 2 MiB file from another disk.
    QTemporaryDir disk;
    // execute() also gives a non-zero value when the program cannot be started, so a missing mount
    // command leads to the skip as well.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s,
                                       disk.path()})
        != 0)
        QSKIP("needs to mount a small tmpfs (root)");
    // Declared after the folder, the guard runs before the folder's destructor, which could not
    // remove a mount point still in use. It also runs when a failing check returns early.
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {disk.path()}); });
    QTemporaryDir temp;
    const QString source = QDir(temp.path()).filePath(u"big.mp4"_s);
    QVERIFY(writeFile(source, QByteArray(2 * 1024 * 1024, 'x')));
    const QString outputDir = QDir(disk.path()).filePath(u"Videos"_s);

    // A try block is used because the exception's text is checked as well as its type: it has to
    // name both the cause and the folder the user chose.
    try {
        DownloadFiles::moveToOutputDir(source, outputDir);
        QFAIL("the copy should not fit");
    } catch (const FileSystemError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(u"No space left on device"_s), qPrintable(message));
        QVERIFY2(message.contains(outputDir), qPrintable(message));
    }
    QCOMPARE(readFile(source).size(), 2 * 1024 * 1024);
    // A folder that does not exist lists as empty too, so this holds whether or not the folder was
    // made before the copy ran out of room.
    QCOMPARE(QDir(outputDir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDownloadFiles::concurrentMovesLoseNothing()
{
    // Two movers racing for the same names: every file must survive under its own name.
    constexpr int perThread = 150;
    QTemporaryDir out;
    QTemporaryDir sourcesA, sourcesB;
    // The sources share one name, so each needs a subfolder of its own. Their contents, "a0" to
    // "a149" and "b0" to "b149", tell them apart afterwards.
    for (int i = 0; i < perThread; ++i) {
        QVERIFY(QDir(sourcesA.path()).mkdir(QString::number(i)));
        QVERIFY(QDir(sourcesB.path()).mkdir(QString::number(i)));
        QVERIFY(writeFile(sourcesA.filePath(u"%1/same.mp4"_s.arg(i)), "a" + QByteArray::number(i)));
        QVERIFY(writeFile(sourcesB.filePath(u"%1/same.mp4"_s.arg(i)), "b" + QByteArray::number(i)));
    }
    auto mover = [&](const QTemporaryDir *sources) {
        for (int i = 0; i < perThread; ++i)
            DownloadFiles::moveToOutputDir(sources->filePath(u"%1/same.mp4"_s.arg(i)), out.path());
    };
    std::thread a(mover, &sourcesA);
    std::thread b(mover, &sourcesB);
    // Both threads are joined before the next check, because a failing check returns from the
    // method, and destroying a joinable std::thread ends the process.
    a.join();
    b.join();

    QSet<QByteArray> contents;
    for (const QString &name : QDir(out.path()).entryList(QDir::Files))
        contents.insert(readFile(out.filePath(name)));
    // Distinct contents are counted, not names: a replaced file would lower the count below 300.
    QCOMPARE(contents.size(), 2 * perThread);
}

void TestDownloadFiles::leftoversMoveInNameOrder()
{
    QTemporaryDir temp, out;
    // Written in reverse, so that the order of creation cannot pass for the order by name.
    QVERIFY(writeFile(temp.filePath(u"b - 002.mp4"_s), "2"));
    QVERIFY(writeFile(temp.filePath(u"b - 001.mp4"_s), "1"));
    QVERIFY(writeFile(temp.filePath(u".hidden.part"_s), "h"));
    QVERIFY(QDir(temp.path()).mkdir(u"folder"_s));
    QVERIFY(writeFile(out.filePath(u"b - 001.mp4"_s), "existing"));

    // The first file gets (1) because its name is taken in the output folder. The hidden file and
    // the subfolder are absent from the result.
    QCOMPARE(DownloadFiles::moveLeftoverFiles(temp.path(), out.path()),
             (QStringList{out.filePath(u"b - 001 (1).mp4"_s), out.filePath(u"b - 002.mp4"_s)}));
    QVERIFY(QFile::exists(temp.filePath(u".hidden.part"_s)));
    // A missing source folder means nothing to move and is no error.
    QCOMPARE(DownloadFiles::moveLeftoverFiles(temp.filePath(u"missing"_s), out.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestDownloadFiles)
#include "tst_download_files.moc"
