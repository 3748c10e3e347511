/*
 * Starts real probe processes with a private runtime folder in VEMRA_RUNTIME_DIR and reads the
 * first line each prints. 'FIRST' marks the instance holder. 'SECOND' marks a later start, which
 * should exit with code 0 while the holder prints 'ACTIVATED'. UUID names keep runs apart. The
 * last test instead calls InitRunOnce, AlreadyRunning and DoneRunOnce in that order inside the
 * test process.
 */
#include "core/RunOnce.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
struct Probe {
    QProcess p;
    // Every probe of a test shares that test's runtime folder, so only probes of the same test can
    // see each other's locks.
    Probe(const QString& runtime, const QString& name, int lifeMs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEMRA_RUNTIME_DIR", runtime);
        p.setProcessEnvironment(env);
        p.start(RUNONCE_PROBE_PATH, {name, QString::number(lifeMs)});
        p.waitForStarted();
    }
    QString firstLine()
    {
        // Waits up to 5 seconds for each chunk until a whole line is there. An empty result means
        // the probe printed nothing in time.
        while (!p.canReadLine() && p.waitForReadyRead(5000)) {}
        return QString::fromUtf8(p.readLine()).trimmed();
    }
};
} // namespace

TEST(RunOnce, SecondInstanceKnocksAndEnds)
{
    QTemporaryDir rt;
    const QString name = QUuid::createUuid().toString();
    Probe first(rt.path(), name, -1);
    ASSERT_EQ(first.firstLine(), "FIRST");
    Probe second(rt.path(), name, -1);
    EXPECT_EQ(second.firstLine(), "SECOND");
    ASSERT_TRUE(second.p.waitForFinished(5000));
    EXPECT_EQ(second.p.exitCode(), 0);
    EXPECT_EQ(first.firstLine(), "ACTIVATED");
    first.p.kill();
    first.p.waitForFinished();
}

TEST(RunOnce, OtherNameIsNotAnInstanceAndAfterExitTheNextRuns)
{
    QTemporaryDir rt;
    Probe vemra(rt.path(), VemraMappingName, -1);
    ASSERT_EQ(vemra.firstLine(), "FIRST");
    Probe zimbrel(rt.path(), ZimbrelMappingName, -1);
    EXPECT_EQ(zimbrel.firstLine(), "FIRST");
    zimbrel.p.kill();
    zimbrel.p.waitForFinished();
    // A crashed first instance leaves its lock behind; the next start still runs.
    vemra.p.kill();
    // On Unix, kill sends SIGKILL, so the first instance gets no chance to clean up before the
    // next start.
    vemra.p.waitForFinished();
    Probe next(rt.path(), VemraMappingName, -1);
    EXPECT_EQ(next.firstLine(), "FIRST");
    next.p.kill();
    next.p.waitForFinished();
}

TEST(RunOnce, SimultaneousStartsHaveOneWinner)
{
    QTemporaryDir rt;
    const QString name = QUuid::createUuid().toString();
    std::vector<std::unique_ptr<Probe>> probes;
    // All six start before any output is read, so their starts overlap.
    for (int i = 0; i < 6; ++i)
        probes.push_back(std::make_unique<Probe>(rt.path(), name, -1));
    int firsts = 0;
    for (auto& p : probes)
        firsts += p->firstLine() == "FIRST";
    EXPECT_EQ(firsts, 1);
    for (auto& p : probes) {
        p->p.kill();
        p->p.waitForFinished();
    }
}

TEST(RunOnce, UnusableFolderLetsEveryInstanceRun)
{
    // A folder under a missing /proc entry cannot be created, so no lock can be made;
    // AlreadyRunning must then report false.
    qputenv("VEMRA_RUNTIME_DIR", "/proc/no-such-dir/x");
    InitRunOnce(QUuid::createUuid().toString());
    EXPECT_FALSE(AlreadyRunning());
    DoneRunOnce();
    qunsetenv("VEMRA_RUNTIME_DIR");
}
