#pragma once
// A row of exclusive parts of which one is chosen ("Bottom" / "Top", "Flowchart" /
// "One path"): radio buttons to assistive technology, the chosen part filled and the
// others outlined in the theme's colours. chosenChanged() fires whatever chose the part (a
// click, a key, an accessibility action or setChosen).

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

private:
  void _dress();

  QList<QPushButton *> _parts;
  QButtonGroup *_group = nullptr;
  int _chosen = 0;
};
