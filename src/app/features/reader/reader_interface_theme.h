#pragma once
// This device's default tale theme id, kept under "reader_interface_theme".

#include <QCoroTask>
#include <QString>

class ReaderInterfaceTheme {
public:
  ReaderInterfaceTheme() = delete;

  // The stored id resolved through resolveThemeId; the default theme's id when none.
  static QCoro::Task<QString> load();
  // Stores resolveThemeId of the id.
  static QCoro::Task<void> save(QString themeId);
};
