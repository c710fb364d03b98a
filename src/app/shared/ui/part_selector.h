#pragma once
// A row of exclusive parts of which one is chosen ("Bottom" / "Top", "Flowchart" /
// "One path"): radio buttons to assistive technology, the chosen part filled and the
// others outlined in the theme's colours. chosenChanged() fires whatever chose the part (a
// click, a key, an accessibility action or setChosen). As in any radio group, Tab reaches
// the chosen part and the arrow keys move the choice (Left/Up back, Right/Down on, round
// the ends).

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QPushButton;

class PartSelector : public QWidget {
  Q_OBJECT
public:
  PartSelector(const QString &name, const QStringList &parts, int chosen, QWidget *parent = nullptr);

  int chosen() const { return _chosen; }
  void setChosen(int index);
  QPushButton *part(int index) const { return _parts.value(index); }
  int count() const { return int(_parts.size()); }

Q_SIGNALS:
  void chosenChanged(int index);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void _dress();

  QList<QPushButton *> _parts;
  QButtonGroup *_group = nullptr;
  int _chosen = 0;
};
