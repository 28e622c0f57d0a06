// Giving up on work after its reaction has run, as a screen does when the next request comes.
// Run under AddressSanitizer, a cancel that follows a freed pointer fails here.

#include "domain/CancellableWork.h"

#include <QPromise>
#include <QTest>

class TestCancellableWork final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cancelAfterTheReactionRan_data();
    void cancelAfterTheReactionRan();
    void cancelWhileRunningEndsTheWork();
};

void TestCancellableWork::cancelAfterTheReactionRan_data()
{
    QTest::addColumn<bool>("withResult");
    QTest::newRow("answered") << true;
    QTest::newRow("ended without an answer") << false;
}

void TestCancellableWork::cancelAfterTheReactionRan()
{
    QFETCH(bool, withResult);
    QObject context;
    QPromise<int> promise;
    promise.start();
    int reactions = 0;
    CancellableWork work = CancellableWork::attach(promise.future(), &context,
                                                   [&](QFuture<int>) { ++reactions; });
    if (withResult)
        promise.addResult(7);
    promise.finish();
    QTRY_COMPARE(reactions, 1);
    QCoreApplication::processEvents(); // the reaction's event is gone as well
    work.cancel();
    work.cancel(); // a second Escape
    QCOMPARE(reactions, 1);
}

void TestCancellableWork::cancelWhileRunningEndsTheWork()
{
    QObject context;
    QPromise<void> promise;
    promise.start();
    CancellableWork work = CancellableWork::attach(promise.future(), &context, [](QFuture<void>) {});
    work.cancel();
    QVERIFY(promise.isCanceled()); // the owner of the work sees it and stops
    promise.finish();
}

QTEST_GUILESS_MAIN(TestCancellableWork)
#include "tst_cancellable_work.moc"
