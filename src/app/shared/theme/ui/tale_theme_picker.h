#pragma once
// The tale editor's theme drop-down: a label over a list of the 25 theme names.

#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QVBoxLayout;

class TaleThemePicker : public QWidget {
  Q_OBJECT
public:
  TaleThemePicker(QString label, QString themeId, std::function<void(const QString &)> onChanged,
                  QWidget *parent = nullptr);

  QString label() const { return _label; }
  QString themeId() const { return _themeId; }
  // The tale's theme changed from outside: the field is built anew with the new value.
  void setThemeId(const QString &themeId);

  // The resolved id the field shows.
  QString shownThemeId() const;
  QComboBox *comboBox() const { return _combo; }

private:
  void _buildField();

  QString _label;
  QString _themeId;
  std::function<void(const QString &)> _onChanged;
  QVBoxLayout *_layout = nullptr;
  QLabel *_caption = nullptr;
  QComboBox *_combo = nullptr;
  QString _fieldKey;
};
