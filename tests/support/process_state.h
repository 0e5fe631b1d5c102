#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace zelvo_test {

// Whether the id still names a process. A zombie counts, so this also tells whether a child has
// been reaped.
inline bool process_exists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// The state letter of /proc/<pid>/stat ('T' while stopped), read from the kernel rather than
// from anything the program keeps; 0 when the process is gone.
inline char process_state(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : 0;
}

// Every process that runs in the process group `group` (zombies left out), found by reading
// /proc/<pid>/stat of every process there is.
inline QList<qint64> live_group_members(qint64 group)
{
    QList<qint64> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype paren = line.lastIndexOf(')');
        if (paren < 0)
            continue;
        // After the name: state, parent, group.
        const QList<QByteArray> fields = line.mid(paren + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" &&
            fields[0] != "X")
            members.append(pid);
    }
    return members;
}

} // namespace zelvo_test
