/*
 * Lists the importable tale files next to a title naming the export folder, and turns a chosen
 * file into an import. The list loads on first show, with a spinner until the folder label and
 * files arrive, then builds one tappable row per file. A row tap and the file picker both copy the
 * file, hand the copy to the onChosen callback and, once that finishes or fails, emit
 * chosenHandled. Every coroutine holds a QPointer to the widget and reaches members only through
 * it after an await, as the widget can be deleted while a step is pending.
 */
#include "features/tale/ui/device_downloads.h"

#include "features/tale/tale.h"
#include "features/tale/tale_errors.h"
#include "features/tale/ui/export_folder.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/errors/state_error.h"
#include "shared/platform/file_system.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/spinner.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A row for one file: the name over the folder, tappable.
class FileRow : public QWidget {
public:
  // Mouse release, Return, Enter or Space, and the accessibility press action all call the same
  // onTap; StrongFocus lets the keyboard reach the row.
  FileRow(const DownloadTale &tale, std::function<void()> onTap, QWidget *parent)
      : QWidget(parent), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tale.name);
    // Assistive technology imports the file as a click or Return does.
    AccessibleRoles::setPressAction(this, [this] {
      if (_onTap)
        _onTap();
    });
    const NorvaneTheme theme = NorvaneTheme::dark();
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(16, 8, 16, 8);
    box->setSpacing(2);
    QLabel *name = NorvaneStyle::label(tale.name, theme.textTheme.bodyLarge.withColor(QColor()), this);
    name->setObjectName(QStringLiteral("fileName"));
    box->addWidget(name);
    // An empty folder string adds no second line.
    if (!tale.folder.isEmpty()) {
      QLabel *folder = NorvaneStyle::label(tale.folder, theme.textTheme.bodyMedium.withColor(QColor()), this);
      folder->setObjectName(QStringLiteral("fileFolder"));
      box->addWidget(folder);
    }
    setMinimumHeight(56);
  }

protected:
  // Only a left-button release still inside the row counts, so pressing and then dragging off the
  // row does nothing.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
      _onTap();
  }
  // Other keys go on to QWidget, so Tab and the rest of the keyboard still move focus normally.
  void keyPressEvent(QKeyEvent *event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        _onTap)
      _onTap();
    else
      QWidget::keyPressEvent(event);
  }
  // Nothing is painted unless hovered or focused; the highlight is the theme's onSurface colour at
  // 8% opacity over the row.
  void paintEvent(QPaintEvent *) override {
    if (!underMouse() && !hasFocus())
      return;
    QPainter p(this);
    QColor h = NorvaneStyle::themeOf(this).colorScheme.onSurface;
    h.setAlphaF(0.08f);
    p.fillRect(rect(), h);
  }

private:
  std::function<void()> _onTap;
};

// The tip also serves as the accessible name, and the 48 by 48 minimum keeps the button easy to
// tap around its 24-pixel icon.
QToolButton *iconButton(const QIcon &icon, const QString &tip, QWidget *parent) {
  auto *b = new QToolButton(parent);
  b->setIcon(icon);
  b->setIconSize(QSize(24, 24));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  b->setMinimumSize(48, 48);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A chosen file that cannot be read says so; any other failure speaks through
// failureMessage, which keeps paths and inner details to the log.
QString messageOf(const std::exception_ptr &error, const QString &otherwise) {
  // The error is rethrown only so its type can be inspected. A FileSystemException with any other
  // message, or any other exception, falls through the empty catches to failureMessage.
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemException &e) {
    if (e.message() == QLatin1String(kCouldNotReadTale))
      return e.message();
  } catch (...) {
  }
  return failureMessage<TaleFileException>(error, otherwise);
}

} // namespace

QLabel *sectionTitle(QWidget *context, const QString &text) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(context);
  QLabel *label = NorvaneStyle::label(text, theme.textTheme.titleMedium.withColor(QColor()), context);
  label->setObjectName(QStringLiteral("sectionTitle"));
  return label;
}

DownloadTaleList::DownloadTaleList(OnChosen onChosen, QWidget *parent)
    : QWidget(parent), _onChosen(std::move(onChosen)) {
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(8);
  _title = sectionTitle(this, _label);
  box->addWidget(_title);
  _spinner = new Spinner(this, 36);
  box->addWidget(_spinner, 0, Qt::AlignHCenter);
  _rows = new QWidget(this);
  _rowsLayout = new QVBoxLayout(_rows);
  _rowsLayout->setContentsMargins(0, 0, 0, 0);
  _rowsLayout->setSpacing(0);
  box->addWidget(_rows);

  auto *footer = new QHBoxLayout;
  footer->setSpacing(4);
  const NorvaneTheme theme = NorvaneTheme::dark();
  QLabel *hint = NorvaneStyle::label(QStringLiteral("Select a tale above, or choose the folder."),
                                     theme.textTheme.bodyMedium.withColor(QColor()), this);
  hint->setObjectName(QStringLiteral("chooseHint"));
  footer->addWidget(hint, 1);
  const QColor iconColor = NorvaneStyle::themeOf(parent).colorScheme.onSurface;
  _folderButton = iconButton(NorvaneIcons::icon(NorvaneIcon::folder, iconColor, 24),
                             QStringLiteral("Choose folder"), this);
  _fileButton = iconButton(NorvaneIcons::icon(NorvaneIcon::document, iconColor, 24),
                           QStringLiteral("Choose a file"), this);
  footer->addWidget(_folderButton);
  footer->addWidget(_fileButton);
  box->addLayout(footer);

  connect(_folderButton, &QToolButton::clicked, this, [this] { _otherFolder(); });
  connect(_fileButton, &QToolButton::clicked, this, [this] { _chooseFile(); });
  _rebuild();
}

QWidget *DownloadTaleList::rowFor(const QString &filePath) const {
  for (QWidget *row : _rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (row->property("filePath").toString() == filePath)
      return row;
  return nullptr;
}

// _started makes only the first show load; hiding and showing the list again keeps what it has.
void DownloadTaleList::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_started)
    return;
  _started = true;
  _load();
}

// Each failure keeps the last good value: if the label arrives but the listing throws, the list
// shows "No tales in <that label>." with no files.
QCoro::Task<> DownloadTaleList::_load() {
  QPointer<DownloadTaleList> self(this);
  QString label = QStringLiteral("Norvane Varev");
  QList<DownloadTale> files;
  try {
    label = co_await ExportFolder::label();
    files = co_await listImportTales();
  } catch (...) {
    // A folder that cannot be listed shows as empty; the list leaves its loading state.
    qWarning("tale list: could not list the import folders");
  }
  if (!self)
    co_return;
  self->_label = label;
  self->_files = files;
  self->_loading = false;
  self->_rebuild();
  Q_EMIT self->loaded();
}

void DownloadTaleList::_rebuild() {
  _title->setText(_label);
  _spinner->setVisible(_loading);
  // Layout items are deleted now, but their widgets only later through deleteLater, so old rows
  // are still children of _rows while new ones are made.
  while (QLayoutItem *item = _rowsLayout->takeAt(0)) {
    if (QWidget *w = item->widget())
      w->deleteLater();
    delete item;
  }
  if (_loading)
    return;
  if (_files.isEmpty()) {
    QLabel *none = NorvaneStyle::label(QStringLiteral("No tales in ") + _label + QStringLiteral("."),
                                       NorvaneTheme::dark().textTheme.bodyMedium.withColor(QColor()), _rows);
    none->setObjectName(QStringLiteral("noTales"));
    _rowsLayout->addWidget(none);
    return;
  }
  // Rows made after the dialog join the end of the Tab order: they are put back where they
  // are read, after the control above the list and before the folder and file buttons
  // below it. That control is the nearest one before the buttons that takes the keyboard
  // (the toolkit orders only those) and is no row (old rows stay until they are deleted).
  QWidget *before = _folderButton->previousInFocusChain();
  // The guard stops the walk after 100000 steps if the focus chain loops without reaching the
  // folder button.
  for (int guard = 0; before && before != _folderButton && guard < 100000; ++guard) {
    if (!_rows->isAncestorOf(before) && before->focusPolicy() != Qt::NoFocus)
      break;
    before = before->previousInFocusChain();
  }
  for (const DownloadTale &file : _files) {
    const QString path = file.filePath;
    auto *row = new FileRow(
        file, [this, path] { _choose(path); }, _rows);
    row->setProperty("filePath", path);
    _rowsLayout->addWidget(row);
    // When no suitable control was found, the first row keeps its place in the chain; each later
    // row is then put right after the previous one, so Tab follows the list's order.
    if (before && before != _folderButton)
      QWidget::setTabOrder(before, row);
    before = row;
  }
}

// filePath is taken by value because the coroutine outlives the row's lambda call. A failed copy
// is reported, and chosenHandled is still emitted if the widget survives the message.
QCoro::Task<> DownloadTaleList::_choose(QString filePath) {
  QPointer<DownloadTaleList> self(this);
  QString copy;
  std::exception_ptr failure;
  try {
    copy = co_await copyDownload(filePath);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self) {
      const QString message = messageOf(failure, QString::fromUtf8(kCouldNotReadTale));
      co_await showStayMessage(self, message);
      if (self)
        Q_EMIT self->chosenHandled();
    }
    co_return;
  }
  // With the widget gone there is nobody left to take the copy, so it is removed.
  if (!self) {
    QFile::remove(copy);
    co_return;
  }
  co_await self->_hand(copy);
}

QCoro::Task<> DownloadTaleList::_hand(QString copy) {
  QPointer<DownloadTaleList> self(this);
  // The callback and _handsOver are read before any await, so this choice keeps them even if the
  // widget is deleted meanwhile.
  OnChosen onChosen = _onChosen;
  const bool handsOver = _handsOver;
  std::exception_ptr failure;
  try {
    if (onChosen) {
      const ChosenImport chosen{copy};
      co_await onChosen(chosen);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // When handing over, the copy is left for the receiver, and a failure is only logged, never
  // shown.
  if (handsOver) {
    if (failure)
      qWarning().noquote() << "handing over a chosen tale failed:"
                           << failureMessage(failure, QStringLiteral("unknown error"));
    if (self)
      Q_EMIT self->chosenHandled();
    co_return;
  }
  // Whatever the import left behind is not needed any more.
  if (QFileInfo::exists(copy))
    QFile::remove(copy);
  if (!self)
    co_return;
  if (failure) {
    const QString message = messageOf(failure, QString::fromUtf8(kCouldNotOpenTale));
    co_await showStayMessage(self, message);
  }
  if (self)
    Q_EMIT self->chosenHandled();
}

// choose yields no value to do nothing, an empty string when the folder was taken (which reloads
// the list), or a reason to show; an exception becomes such a reason.
QCoro::Task<> DownloadTaleList::_otherFolder() {
  QPointer<DownloadTaleList> self(this);
  std::optional<QString> reason;
  try {
    reason = co_await ExportFolder::choose();
  } catch (...) {
    reason = QStringLiteral("That folder cannot be written.");
  }
  if (!self || !reason)
    co_return;
  if (!reason->isEmpty()) {
    const std::optional<QString> title = QStringLiteral("Cannot use that folder");
    const std::optional<QString> why = *reason;
    const std::optional<QString> none;
    co_await showExportDialog(self, false, none, none, title, why);
    co_return;
  }
  // Reload without the spinner.
  co_await self->_load();
}

// A failing picker counts as no pick; a picked file takes the same copy-and-hand path as a row
// tap.
QCoro::Task<> DownloadTaleList::_chooseFile() {
  QPointer<DownloadTaleList> self(this);
  std::optional<QString> picked;
  try {
    picked = co_await pickNvqFile();
  } catch (...) {
    picked.reset();
  }
  if (!picked || !self)
    co_return;
  const QString file = *picked;
  co_await self->_choose(file);
}
