/*
 * Shows a DialogOverlay over the screen that Escape cannot close, holding a spinner, a label and
 * optionally a ProgressBarLine, and returns at once without awaiting it. The handle keeps
 * QPointers to the layer, label and bar, so each setter quietly does nothing once those widgets
 * are gone. The destructor calls close, ending the overlay on any way out of the owner's scope.
 */
#include "shared/ui/progress_dialog.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// A thin determinate bar: the done share in the primary colour over a faint track.
class ProgressBarLine : public QWidget {
public:
  ProgressBarLine(const NorvaneTheme &theme, QWidget *parent)
      : QWidget(parent), _done(theme.colorScheme.primary), _track(theme.colorScheme.surfaceVariant) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setValue(double value) {
    // Values are clamped to 0..1 before they are stored and announced: 0.374 gives the description
    // "37 %".
    _value = qBound(0.0, value, 1.0);
    setAccessibleDescription(QStringLiteral("%1 %").arg(qRound(_value * 100)));
    update();
  }
  double value() const { return _value; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_track);
    p.drawRoundedRect(rect(), 2, 2);
    p.setBrush(_done);
    // The filled part spans the done share of the width over the full track: 200 px wide at 0.25
    // fills 50 px.
    p.drawRoundedRect(QRectF(0, 0, width() * _value, height()), 2, 2);
  }

private:
  QColor _done, _track;
  double _value = 0;
};

ProgressDialog::ProgressDialog(QWidget *screen, const QString &text, bool withBar) {
  // Without a screen no layer is made; every pointer stays null, so the setters do nothing and
  // isOpen is false.
  if (!screen)
    return;
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  // The last argument is the same dismissible flag askQuestionIndex passes; false keeps a tap
  // outside from closing the dialog.
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, false);
  layer->setObjectName(QStringLiteral("progressDialog"));
  layer->setEscapeCloses(false);
  layer->setAccessibleName(text);
  QVBoxLayout *box = layer->panelLayout();
  auto *row = new QHBoxLayout;
  row->setSpacing(20);
  row->addWidget(new Spinner(layer->panel(), 36), 0, Qt::AlignVCenter);
  QLabel *label = NorvaneStyle::label(text, theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface));
  label->setObjectName(QStringLiteral("progressText"));
  row->addWidget(label, 1, Qt::AlignVCenter);
  box->addLayout(row);
  if (withBar) {
    auto *bar = new ProgressBarLine(theme, layer->panel());
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setValue(0);
    box->addSpacing(20);
    box->addWidget(bar);
    _bar = bar;
  }
  _layer = layer;
  _text = label;
  // Nobody waits for the answer: the layer closes when this handle says so.
  auto shown = layer->exec();
  Q_UNUSED(shown);
}

ProgressDialog::~ProgressDialog() {
  close();
}

void ProgressDialog::setText(const QString &text) {
  if (_text)
    _text->setText(text);
  if (_layer)
    _layer->setAccessibleName(text);
}

void ProgressDialog::setValue(double value) {
  if (_bar)
    _bar->setValue(value);
}

std::optional<double> ProgressDialog::value() const {
  if (!_bar)
    return std::nullopt;
  return _bar->value();
}

void ProgressDialog::close() {
  if (_layer)
    _layer->finish(0);
  // Clearing after finish makes a second close, including the one from the destructor, do nothing.
  _layer.clear();
}

bool ProgressDialog::isOpen() const {
  // The QPointer turns null when the overlay is destroyed along with its window.
  return _layer && _layer->isVisible();
}
