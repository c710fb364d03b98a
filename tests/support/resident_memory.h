#pragma once
// This process's resident memory, for the tests and benchmarks that bound what a download
// may hold.

#include <QByteArray>
#include <QFile>

// This process's resident memory now, from the system's own account.
inline qint64 residentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return 0;
}
