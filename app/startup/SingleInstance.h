#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class DatabaseLock;

// One running instance per user. The first launch holds a lock file and listens on a local
// socket; a later launch finds the lock taken, connects, hands over its links and says "show"
// and is done, and the first one brings its window back with those links. A lock or socket
// left behind by an instance that died is taken over. Nothing here waits: start() answers
// through the signals, from the event loop.
//
// The request is one line per link, "link " and the link percent-encoded (so a link never
// spans lines), then "show"; or, from a launch to run in the background with no link, only
// "background", which leaves the running instance as it is. A request over the limits below
// is dropped whole.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    static inline const QByteArray showMessage = QByteArrayLiteral("show\n");
    static inline const QByteArray backgroundMessage = QByteArrayLiteral("background\n");
    static inline const QByteArray linkPrefix = QByteArrayLiteral("link ");
    static constexpr qint64 maxLineBytes = 16 * 1024;
    static constexpr int maxLinks = 1000;
    static constexpr int connectRetryMs = 100;
    static constexpr int handOverTimeoutMs = 5000;

    // `serverName` is the socket's path (on Unix) or name; the lock file is that path with
    // ".lock" added. The database lock (DatabaseLock::defaultPath()) is taken as well: a launch
    // from another session or sandbox has another runtime folder but the same database.
    explicit SingleInstance(const QString &serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/org.reelhold.Reelhold-<user id>" on Unix ($XDG_RUNTIME_DIR when set).
    static QString defaultServerName();

    // What a later launch sends for these links; without `showWindow` and links it asks for
    // nothing to be shown.
    static QByteArray request(const QStringList &links, bool showWindow = true);

    // Decides which of the signals below this process gets; a later launch hands `links`
    // over, and asks for the window unless it has no links and not `showWindow`. Call once.
    void start(const QStringList &links = {}, bool showWindow = true);
    bool isPrimary() const { return m_primary; }
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // This process is the one instance: run the application. Also emitted when the socket
    // cannot be made at all, since refusing to start would help nobody.
    void becamePrimary();
    // In the primary: a later launch asked for the main window, with the links it was given
    // (none for a plain launch), decoded and in order.
    void showRequested(const QStringList &links);
    // Another instance holds the lock and has been asked to show its window: exit with 0.
    void handedOver();
    // Another instance holds the lock but never answered: exit without starting.
    void handOverFailed();

private:
    void claimDatabase();
    void handOverTo(const QString &serverName);
    void becomePrimary();
    void connectToPrimary();
    void connectionFailed(QLocalSocket *attempt);
    void finishHandOver(bool delivered);
    void acceptConnection();
    void readRequest(QLocalSocket *socket);

    QString m_serverName;
    QByteArray m_request = showMessage;
    // The links each connection has sent so far.
    QHash<QLocalSocket *, QStringList> m_received;
    QString m_peerName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<DatabaseLock> m_databaseLock;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_client = nullptr;
    QDeadlineTimer m_handOverDeadline;
    bool m_primary = false;
    bool m_clientConnected = false;
    bool m_handedOver = false;
};
