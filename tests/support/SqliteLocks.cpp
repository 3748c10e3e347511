#include "SqliteLocks.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool DeadManLockHeld(const QString& database)
{
    const QByteArray shm = QFile::encodeName(database + QStringLiteral("-shm"));
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        const int fd = ::open(shm.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            ::_exit(2);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 128;
        probe.l_len = 1;
        if (::fcntl(fd, F_GETLK, &probe) != 0)
            ::_exit(3);
        ::_exit(probe.l_type == F_RDLCK && probe.l_pid == self ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
