/*
 * Runs the share flow for a saved tale. It waits for the Drive link state, asks for Wi-Fi or
 * outside Wi-Fi, and shows a progress dialog once it is drawn. Then it runs a TaleSend and
 * finishes with a result dialog or a failure message. The Drive result shows a QrCodeView of the
 * app link; the Wi-Fi result holds a WifiShareBody. That body hooks the Wi-Fi share's status
 * callback and redraws its log, re-fitting the dialog with refitDialog. The send lives in the
 * coroutine frame until the result dialog closes, and the watcher is told of it for exactly that
 * span.
 */
#include "features/creator/ui/send_dialogs.h"

#include "features/home/other_apps.h"
#include "features/home/ui/other_apps_card.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/ui/device_downloads.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/fit_scroll_area.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/progress_dialog.h"
#include "shared/ui/qr_encoder.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/spinner.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDriveQrSide = 220;
constexpr int kWifiQrSide = 180;
constexpr int kLogMaxHeight = 96;
// Blank modules counted on each side of the code, added twice to the width when sizing.
constexpr int kQuietModules = 4;

const QString kCopied = QStringLiteral("Copied. Paste it into a message.");

// There is no system share service on this desktop: the text goes to the clipboard, and a
// notice says so.
void shareText(QWidget *screen, const QString &text) {
  QApplication::clipboard()->setText(text);
  if (screen)
    showBriefNotice(screen, kCopied);
}

QWidget *otherAppsCard() {
  // The second argument runs when the card marks the prompt as seen; it awaits
  // OtherAppsPrompt::markSeen.
  auto *card = new OtherAppsCard(loadOtherApps, []() -> QCoro::Task<> {
    auto marking = OtherAppsPrompt::markSeen();
    co_await std::move(marking);
  });
  card->setObjectName(QStringLiteral("SendOtherAppsCard"));
  return card;
}

QLabel *bodyText(QWidget *context, const QString &text) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(context);
  // The colour of the look it is shown in: the context may not be in its dialog yet.
  QLabel *label = NorvaneStyle::label(text, theme.textTheme.bodyMedium, NorvaneStyle::TextTone::muted);
  label->setWordWrap(true);
  return label;
}

QWidget *centred(QWidget *widget) {
  auto *row = new QWidget;
  auto *box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  box->addStretch(1);
  box->addWidget(widget);
  box->addStretch(1);
  return row;
}

// The dialog sized itself for its first content; the log and the card come later. The
// layer lays its panel out again when its window reports a resize.
void refitDialog(QWidget *from) {
  // Walks up the ancestors, refreshing each size hint, and stops at the first DialogOverlay. A
  // resize event with equal old and new sizes is sent to that overlay's parent. Without an overlay
  // ancestor only the hints are refreshed.
  for (QWidget *w = from->parentWidget(); w; w = w->parentWidget()) {
    w->updateGeometry();
    if (qobject_cast<DialogOverlay *>(w)) {
      if (QWidget *window = w->parentWidget()) {
        QResizeEvent resized(window->size(), window->size());
        QCoreApplication::sendEvent(window, &resized);
      }
      return;
    }
  }
}

} // namespace

// ---- QR code ----

QrCodeView::QrCodeView(QString text, int side, QWidget *parent)
    : QWidget(parent), _text(std::move(text)), _side(side) {
  setFixedSize(side, side);
  setAccessibleName(QStringLiteral("QR code of the link"));
  const QByteArray data = _text.toUtf8();
  // If encoding gives nothing, the fields keep their initial values; paintEvent then draws only
  // white when the width is zero.
  if (std::optional<QrModules> code = encodeQr(data)) {
    _width = code->width;
    _dots = std::move(code->dark);
  }
  // A camera needs every module at least 3 pixels wide: a long link's code makes the box
  // grow past the side asked for rather than shrink its modules.
  const int needed = kMinModulePixels * (_width + 2 * kQuietModules);
  if (_width > 0 && _side < needed) {
    _side = needed;
    setFixedSize(_side, _side);
  }
}

int QrCodeView::modulePixels() const {
  // Whole pixels per module over the code plus both quiet zones. For example, a side of 220 and a
  // width of 25 give 220/33 = 6.
  return _width == 0 ? 0 : std::max(1, _side / (_width + 2 * kQuietModules));
}

void QrCodeView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (_width == 0)
    return;
  // Whole pixels per module keep the edges sharp for a camera; the rest is margin.
  const int module = modulePixels();
  // Centres the code; with 6-pixel modules on 220, origin = (220-150)/2 = 35, which contains the
  // quiet zone.
  const int origin = (_side - module * _width) / 2;
  for (int y = 0; y < _width; ++y)
    for (int x = 0; x < _width; ++x)
      if (_dots[qsizetype(y) * _width + x])
        painter.fillRect(origin + x * module, origin + y * module, module, module, Qt::black);
}

// ---- Wi-Fi view ----

WifiShareBody::WifiShareBody(std::optional<QString> link, TaleWifiShare *share, QWidget *parent)
    : QWidget(parent), _share(share) {
  setObjectName(QStringLiteral("WifiShareBody"));
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(12);
  box->addWidget(sectionTitle(this, QStringLiteral("On this Wi-Fi")));
  // Without a link the body is only the title and hint. It returns before the status callback is
  // installed, so _refresh and _onStatus never touch the widgets left unbuilt.
  if (!link) {
    QLabel *hint =
        bodyText(this, QStringLiteral("Connect both phones to the same Wi-Fi to send the file directly."));
    hint->setObjectName(QStringLiteral("wifiHint"));
    box->addWidget(hint);
    return;
  }
  auto *qr = new QrCodeView(*link, kWifiQrSide);
  qr->setObjectName(QStringLiteral("wifiQr"));
  box->addWidget(centred(qr));

  _waiting = bodyText(this, QStringLiteral("Waiting"));
  _waiting->setObjectName(QStringLiteral("wifiWaiting"));
  box->addWidget(_waiting);
  _sending = new QWidget;
  _sending->setObjectName(QStringLiteral("wifiSending"));
  auto *sendingRow = new QHBoxLayout(_sending);
  sendingRow->setContentsMargins(0, 0, 0, 0);
  sendingRow->addWidget(new Spinner(_sending, 24));
  sendingRow->addWidget(bodyText(this, QStringLiteral("Sending")), 1);
  box->addWidget(_sending);

  _otherApps = otherAppsCard();
  box->addWidget(_otherApps);

  _logText = bodyText(this, QString());
  _logText->setObjectName(QStringLiteral("wifiLog"));
  _logText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _logText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  _logScroll = new KeyScrollArea;
  _logScroll->setObjectName(QStringLiteral("wifiLogScroll"));
  _logScroll->setAccessibleName(QStringLiteral("Receivers"));
  _logScroll->setWidgetResizable(true);
  _logScroll->setFrameShape(QFrame::NoFrame);
  _logScroll->setMaximumHeight(kLogMaxHeight);
  _logScroll->setWidget(_logText);
  box->addWidget(_logScroll);

  if (_share) {
    QPointer<WifiShareBody> self(this);
    // The callback holds a QPointer, so a status arriving after this body is gone does nothing.
    _share->onStatus = [self](WifiSendStatus status, const QString &remote) {
      if (self)
        self->_onStatus(status, remote);
    };
  }
  _refresh();
}

WifiShareBody::~WifiShareBody() {
  // Clears the callback so the share no longer calls into the destroyed body.
  if (_share)
    _share->onStatus = {};
}

void WifiShareBody::_onStatus(WifiSendStatus status, const QString &remote) {
  // The log keeps the receiver lines and the active count that _refresh reads.
  _log.apply(status, remote);
  _refresh();
  // Once the new line is laid out, the log shows its end.
  QPointer<WifiShareBody> self(this);
  // Deferred to the event loop so the new text has its size before the dialog is re-fitted and
  // scrolled to the end.
  QTimer::singleShot(0, this, [self] {
    if (!self)
      return;
    refitDialog(self);
    self->_logScroll->verticalScrollBar()->setValue(self->_logScroll->verticalScrollBar()->maximum());
  });
}

void WifiShareBody::_refresh() {
  // "Waiting" and the spinner row are exclusive: no active transfer shows the first, one or more
  // shows the second.
  _waiting->setVisible(_log.active() == 0);
  _sending->setVisible(_log.active() > 0);
  // The card appears only after at least one receiver finished, as reported by the log.
  _otherApps->setVisible(_log.anyoneReceived());
  _logText->setText(_log.lines().join(QLatin1Char('\n')));
  _logScroll->setVisible(!_log.lines().isEmpty());
}

// ---- The dialogs ----

namespace {

// Values passed to finish(); only share triggers the clipboard after the dialog ends.
enum class ResultAnswer { close = 0, share = 1 };

QCoro::Task<> showDriveResult(QWidget *screen, DriveSendResult result) {
  QPointer<QWidget> guard(screen);
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  layer->setObjectName(QStringLiteral("SendResult"));
  layer->setAccessibleName(QStringLiteral("Share"));
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  QVBoxLayout *box = layer->panelLayout();
  QLabel *heading = NorvaneStyle::label(QStringLiteral("Share"),
                                        theme.textTheme.headlineSmall.withColor(theme.colorScheme.onSurface));
  box->addWidget(heading);
  box->addSpacing(12);

  auto *scroll = new FitScrollArea;
  scroll->setAccessibleName(QStringLiteral("Share"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(sectionTitle(content, QStringLiteral("Tale link")));
  auto *qr = new QrCodeView(result.appLink, kDriveQrSide);
  qr->setObjectName(QStringLiteral("driveQr"));
  column->addWidget(centred(qr));
  column->addWidget(
      bodyText(content, QStringLiteral("The other phone’s camera opens the app from this code. Share "
                                       "sends a web link for a message.")));
  QPushButton *share = NorvaneStyle::filledButton(QStringLiteral("Share"));
  share->setObjectName(QStringLiteral("sendShare"));
  column->addWidget(share);
  column->addWidget(otherAppsCard());
  scroll->setWidget(content);
  box->addWidget(scroll, 1);
  box->addSpacing(12);
  QPushButton *close = NorvaneStyle::outlinedButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("sendClose"));
  box->addWidget(close);

  // Guarding the layer keeps a late click from calling finish on a destroyed overlay.
  QPointer<DialogOverlay> layerGuard(layer);
  QObject::connect(share, &QPushButton::clicked, layer, [layerGuard] {
    if (layerGuard)
      layerGuard->finish(int(ResultAnswer::share));
  });
  QObject::connect(close, &QPushButton::clicked, layer, [layerGuard] {
    if (layerGuard)
      layerGuard->finish(int(ResultAnswer::close));
  });
  layer->setInitialFocus(share);
  auto showing = layer->exec();
  const int answer = co_await std::move(showing);
  // The screen may have gone while the dialog was awaited, so the copy needs the guard.
  if (guard && answer == int(ResultAnswer::share))
    shareText(guard, result.shareMessage);
}

QCoro::Task<> showWifiResult(QWidget *screen, std::optional<QString> link, TaleWifiShare *wifi) {
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  layer->setObjectName(QStringLiteral("SendResult"));
  layer->setAccessibleName(QStringLiteral("Share"));
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  QVBoxLayout *box = layer->panelLayout();
  box->addWidget(NorvaneStyle::label(QStringLiteral("Share"),
                                     theme.textTheme.headlineSmall.withColor(theme.colorScheme.onSurface)));
  box->addSpacing(12);
  auto *scroll = new FitScrollArea;
  scroll->setAccessibleName(QStringLiteral("Share"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new WifiShareBody(link, wifi));
  // Without a link there is nothing to share, and focus falls to "Close".
  QPushButton *share = nullptr;
  if (link) {
    share = NorvaneStyle::filledButton(QStringLiteral("Share"));
    share->setObjectName(QStringLiteral("sendShare"));
    column->addWidget(share);
  }
  scroll->setWidget(content);
  box->addWidget(scroll, 1);
  box->addSpacing(12);
  QPushButton *close = NorvaneStyle::outlinedButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("sendClose"));
  box->addWidget(close);

  QPointer<DialogOverlay> layerGuard(layer);
  QPointer<QWidget> screenGuard(screen);
  if (share) {
    // The dialog stays open: the server keeps serving while the link travels.
    const QString text = *link;
    // Share copies the link without finishing the layer; only "Close" or a dismissal ends the
    // await.
    QObject::connect(share, &QPushButton::clicked, layer,
                     [screenGuard, text] { shareText(screenGuard, text); });
  }
  QObject::connect(close, &QPushButton::clicked, layer, [layerGuard] {
    if (layerGuard)
      layerGuard->finish(int(ResultAnswer::close));
  });
  layer->setInitialFocus(share ? share : close);
  auto showing = layer->exec();
  co_await std::move(showing);
}

// Tells the watcher the send while it lives.
struct WatchedSend {
  // The watcher sees the send at construction and null at destruction. Declared after the send,
  // this object is destroyed first, so the watcher hears null while the send still exists.
  WatchedSend(TaleSend *send, std::function<void(TaleSend *)> watch) : watch(std::move(watch)) {
    if (this->watch)
      this->watch(send);
  }
  ~WatchedSend() {
    if (watch)
      watch(nullptr);
  }
  std::function<void(TaleSend *)> watch;
};

} // namespace

QCoro::Task<> runSendDialogs(QWidget *screen, std::shared_ptr<TaleStore> store, SavedTale tale,
                             TaleWifiShare::Options wifiOptions, std::function<void(TaleSend *)> watch) {
  QPointer<QWidget> guard(screen);
  if (!guard)
    co_return;
  std::shared_ptr<TaleDriveService> drive = TaleDriveService::sharedInstance();
  // The persisted link must be loaded before hasLinkedBefore decides which options to offer.
  auto loading = drive->loadPersistedLink();
  co_await std::move(loading);
  if (!guard)
    co_return;

  Question<bool> choice;
  // The answer is true for outside Wi-Fi and false for this Wi-Fi; the gap separates the options.
  choice.title(QStringLiteral("Share")).button(QStringLiteral("On this Wi-Fi"), false).gap();
  if (drive->hasLinkedBefore())
    choice.button(QStringLiteral("Outside Wi-Fi"), true);
  else
    choice.note(QStringLiteral("Link Google Drive in Settings to share outside this Wi-Fi."));
  auto asking = choice.ask(guard);
  const std::optional<bool> outside = co_await std::move(asking);
  // None means the question was dismissed; nothing has been sent yet.
  if (!outside || !guard)
    co_return;

  ProgressDialog progress(guard, QStringLiteral("Sending…"));
  // Waits until the progress dialog is painted so it shows before the send work begins.
  auto drawn = nextFrameDrawn(guard);
  co_await std::move(drawn);
  if (!guard)
    co_return;

  // From here on every way out goes through the send's clean-up.
  TaleSend send(std::move(store), tale.tale.id, tale.tale.title, std::move(wifiOptions));
  WatchedSend watched(&send, std::move(watch));
  std::exception_ptr failure;
  std::optional<DriveSendResult> driveResult;
  std::optional<QString> wifiLink;
  // The exception is kept and handled after the try, since a catch handler cannot contain
  // co_await.
  try {
    if (*outside) {
      auto sending = send.sendToDrive(drive);
      driveResult = co_await std::move(sending);
    } else {
      auto starting = send.startWifi();
      wifiLink = co_await std::move(starting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // If the screen went away, returning destroys the progress dialog, the watcher and the send, in
  // that order.
  if (!guard)
    co_return;
  progress.close();
  if (failure) {
    // The sentence is built before finish(), then the message is awaited after the files are
    // released.
    const QString sentence = send.failureText(failure, *drive);
    // Nothing waits for the user to read the message: the files go now.
    send.finish();
    auto telling = showStayMessage(guard, sentence);
    co_await std::move(telling);
    co_return;
  }
  if (driveResult) {
    auto showing = showDriveResult(guard, *driveResult);
    co_await std::move(showing);
  } else {
    // The share belongs to the send, which stays alive in this frame until the Wi-Fi dialog's
    // await ends.
    auto showing = showWifiResult(guard, wifiLink, &send.share());
    co_await std::move(showing);
  }
}
