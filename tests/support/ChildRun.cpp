#include "ChildRun.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

qint64 StatusKB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 ProcessCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void WriteAllFd(int fd, const QByteArray& b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.constData() + done, size_t(b.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

TChildRun RunInChild(const std::function<QString()>& work, int timeoutSec, int capMB)
{
    TChildRun out;
    int fds[2];
    if (::pipe(fds) != 0)
        return out;
    const pid_t pid = ::fork();
    if (pid < 0)
        return out;
    if (pid == 0) {
        ::close(fds[0]);
        // Peak resident size counted from here on.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 startKB = StatusKB("VmRSS:");
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = rlim_t(StatusKB("VmSize:") + qint64(capMB) * 1024) * 1024;
        ::setrlimit(RLIMIT_AS, &cap);
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = ProcessCpuMs();
        QString said;
        try {
            said = work();
        } catch (...) {
            said = QStringLiteral("exception");
        }
        const qint64 ms = clock.elapsed();
        const qint64 cpu = ProcessCpuMs() - cpuStart;
        const qint64 peakKB = StatusKB("VmHWM:");
        WriteAllFd(fds[1], QByteArray::number((peakKB - startKB) / 1024) + '\n' + QByteArray::number(ms) + '\n' +
                               QByteArray::number(cpu) + '\n' + said.toUtf8());
        ::_exit(0);
    }
    ::close(fds[1]);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && clock.elapsed() < qint64(timeoutSec) * 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    QByteArray got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, n);
    ::close(fds[0]);
    out.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !got.isEmpty();
    if (out.finished) {
        const qsizetype a = got.indexOf('\n'), b = got.indexOf('\n', a + 1), c = got.indexOf('\n', b + 1);
        out.peakGrowthMB = got.left(a).toLongLong();
        out.elapsedMs = got.mid(a + 1, b - a - 1).toLongLong();
        out.cpuMs = got.mid(b + 1, c - b - 1).toLongLong();
        out.outcome = QString::fromUtf8(got.mid(c + 1));
    }
    return out;
}
