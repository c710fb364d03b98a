#pragma once
// The page on which the device's theme is chosen: every tale theme as a row with its
// colour, the chosen one marked. The page is drawn in the chosen theme and reports each
// pick at once; it saves nothing and leaves only by the back action.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QScrollArea;
struct TaleThemeDef;

// One theme in the list: its swatch, its name (cut with an ellipsis), and a check mark
// when selected.
class ThemePickerRow : public QAbstractButton {
  Q_OBJECT
public:
  ThemePickerRow(const TaleThemeDef &theme, QWidget *parent = nullptr);
  QString themeId() const { return _id; }
  void setSelected(bool selected);
  bool isSelected() const { return _selected; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString _id;
  QString _name;
  QColor _primary;
  bool _selected = false;
};

class ThemePickerPage : public QWidget {
  Q_OBJECT
public:
  ThemePickerPage(QString currentId, std::function<void(const QString &)> onPick, QWidget *parent = nullptr);

  QString selected() const { return _selected; }
  QList<ThemePickerRow *> rows() const { return _rows; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void _pick(const QString &themeId);
  void _restyle();

  std::function<void(const QString &)> _onPick;
  QString _selected;
  QList<ThemePickerRow *> _rows;
  QScrollArea *_scroll = nullptr;
  bool _shown = false;
};
