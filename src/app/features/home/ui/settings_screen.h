#pragma once
// The settings screen: the device's default tale theme (chosen on ThemePickerPage and
// saved only by "Apply"), the export folder, the delete confirmation, the Google Drive
// account, its keep period and its clean-up. The screen is drawn in the theme being
// chosen, so it previews it. What each row does is decided by SettingsScreenLogic.

#include "features/home/settings_screen_logic.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/ui/switch_button.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

struct NorvaneTheme;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class TitleBar;

// The settings rows' switches are the kit's switch.
using SettingsSwitch = NorvaneSwitch;

class SettingsScreen : public QWidget, public PageBackHandler, private SettingsScreenView {
  Q_OBJECT
public:
  explicit SettingsScreen(QWidget *parent = nullptr);

  SettingsScreenLogic &logic() { return *_logic; }
  // The theme the screen is drawn in.
  QString shownThemeId() const { return _shownThemeId; }

  QCoro::Task<bool> handleBack() override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  // SettingsScreenView
  void stateChanged() override;
  QCoro::Task<std::optional<SaveThemeAnswer>> askSaveTheme() override;
  QCoro::Task<std::optional<bool>> askCleanDrive() override;
  QCoro::Task<> showMessage(QString text) override;
  QCoro::Task<> showFolderRefused(QString reason) override;
  void showNotice(const QString &text) override;
  QCoro::Task<> openThemePicker(QString currentId, std::function<void(const QString &)> onPick) override;
  void close() override;

  // Builds the body anew (the theme, the loading state or a row's form changed).
  void _build();
  // The body's sections, top to bottom; each adds its rows to list.
  void _buildThemeSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  void _buildExportSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  void _buildConfirmSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  void _buildDriveSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  void _buildKeepSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  void _buildCleanSection(QWidget *content, QVBoxLayout *list, const NorvaneTheme &theme);
  // Puts the state's values into the rows as built.
  void _update();
  QString _formKey() const;
  void _run(QCoro::Task<> task);

  SettingsScreenLogic *_logic = nullptr;
  TitleBar *_bar = nullptr;
  QVBoxLayout *_outer = nullptr;
  QPointer<QWidget> _body;
  QPointer<QScrollArea> _scroll;
  QPushButton *_apply = nullptr;
  QString _shownThemeId;
  QString _builtForm;
  QString _focusWhenBack;
  bool _loadStarted = false;

  QPointer<QLabel> _themeName;
  QPointer<QLabel> _exportLabel;
  QPointer<SettingsSwitch> _confirmSwitch;
  QPointer<QLabel> _driveLine;
  QPointer<QLabel> _keepLine;
  QPointer<SettingsSwitch> _keepSwitch;
  QPointer<QLabel> _keepCaption;
  QPointer<QSlider> _keepSlider;
  QPointer<QLabel> _dragValue;
};
