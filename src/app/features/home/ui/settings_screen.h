#pragma once
// The settings screen: the device's default tale theme (chosen on ThemePickerPage and
// saved only by "Apply"), the export folder, the delete confirmation, the Google Drive
// account, its keep period and its clean-up. The screen is drawn in the theme being
// chosen, so it previews it. What each row does is decided by SettingsScreenLogic.

#include "features/home/settings_screen_logic.h"
#include "shared/navigation/ui/page_stack.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class TitleBar;

// An on/off switch in the theme's colours; Space, Enter and Return turn it.
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit SettingsSwitch(QWidget *parent = nullptr);
  QSize sizeHint() const override { return QSize(56, 36); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};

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
