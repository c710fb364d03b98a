#pragma once
// Screenshots of widgets for a look by eye: saved only when NORVANE_SHOTS names a folder.

#include <QDir>
#include <QWidget>

inline void saveShot(QWidget *widget, const QString &name) {
  const QString dir = qEnvironmentVariable("NORVANE_SHOTS");
  if (dir.isEmpty())
    return;
  QDir().mkpath(dir);
  widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
