#include "shared/theme/ui/tale_theme_picker.h"

#include "shared/theme/norvane_themes.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

TaleThemePicker::TaleThemePicker(QString label, QString themeId,
                                 std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), _label(std::move(label)), _themeId(std::move(themeId)),
      _onChanged(std::move(onChanged)) {
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(4);
  _caption = new QLabel(_label, this);
  _layout->addWidget(_caption);
  _buildField();
}

void TaleThemePicker::setThemeId(const QString &themeId) {
  _themeId = themeId;
  // Keyed by the resolved id: only a different shown value builds the field anew.
  if (resolveThemeId(_themeId) != _fieldKey)
    _buildField();
}

QString TaleThemePicker::shownThemeId() const {
  return _combo ? _combo->currentData().toString() : QString();
}

void TaleThemePicker::_buildField() {
  // The new field takes the old one's place in Tab order, and the keyboard if it had it.
  QWidget *precedes = nullptr;
  bool hadFocus = false;
  if (_combo) {
    // Tab order is kept among controls that take Tab: the nearest one before the old field.
    for (QWidget *w = _combo->previousInFocusChain(); w != _combo; w = w->previousInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) {
        precedes = w;
        break;
      }
    hadFocus = _combo->hasFocus();
    // The owner may change the theme from inside onChanged, that is while the old field is
    // still emitting its signal: let it go later, not now.
    _layout->removeWidget(_combo);
    _combo->disconnect(this);
    _combo->hide();
    _combo->setParent(nullptr);
    _combo->deleteLater();
  }
  _fieldKey = resolveThemeId(_themeId);
  _combo = new QComboBox(this);
  _combo->setAccessibleName(_label);
  _caption->setBuddy(_combo);
  for (const TaleThemeDef &theme : themesForPicker(_themeId))
    _combo->addItem(theme.name, theme.id);
  _combo->setCurrentIndex(_combo->findData(_fieldKey));
  connect(_combo, &QComboBox::activated, this, [this](int index) {
    const QString id = _combo->itemData(index).toString();
    if (!id.isEmpty() && _onChanged)
      _onChanged(id);
  });
  _layout->addWidget(_combo);
  // Shown now, not when the layout gets to it, so that the keyboard can have it at once.
  _combo->show();
  if (precedes)
    QWidget::setTabOrder(precedes, _combo);
  if (hadFocus)
    _combo->setFocus(Qt::OtherFocusReason);
}
