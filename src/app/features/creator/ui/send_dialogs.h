#pragma once
// The send dialogs of a tale: the choice of road ("On this Wi-Fi", "Outside Wi-Fi"), the
// progress while the file is made ready, and the result with a QR code of the link. The
// work and its clean-up live in TaleSend; these only draw it.

#include "features/creator/send_tale.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class Spinner;
struct SavedTale;

// A QR code of one text, drawn black on white with its quiet zone, side x side.
class QrCodeView : public QWidget {
  Q_OBJECT
public:
  QrCodeView(QString text, int side, QWidget *parent = nullptr);
  QString text() const { return _text; }
  // Modules per row (0 when the text could not be encoded).
  int modules() const { return _width; }
  // Pixels per module as drawn (at least kMinModulePixels: the box grows to hold them).
  int modulePixels() const;
  QSize sizeHint() const override { return {_side, _side}; }
  static constexpr int kMinModulePixels = 3;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString _text;
  int _side;
  int _width = 0;
  QByteArray _dots; // row by row, non-zero for a dark module
};

// The live view of a Wi-Fi share inside the result dialog: its QR code, "Waiting" or
// "Sending", and the receivers' log. It listens to the share while it exists.
class WifiShareBody : public QWidget {
  Q_OBJECT
public:
  WifiShareBody(std::optional<QString> link, TaleWifiShare *share, QWidget *parent = nullptr);
  ~WifiShareBody() override;
  const WifiSendLog &log() const { return _log; }

private:
  void _onStatus(WifiSendStatus status, const QString &remote);
  void _refresh();

  QPointer<TaleWifiShare> _share;
  WifiSendLog _log;
  QWidget *_waiting = nullptr;
  QWidget *_sending = nullptr;
  QWidget *_otherApps = nullptr;
  QLabel *_logText = nullptr;
  QScrollArea *_logScroll = nullptr;
};

// The whole send of one tale from screen (the creator's list). Completes when the dialogs
// are closed; everything the send made is cleaned up by then, also when screen went away
// in the middle. wifiOptions: how the Wi-Fi share finds its address (tests: 127.0.0.1);
// watch: told the send once it is made and null once it has ended (tests look at its
// files and server).
QCoro::Task<> runSendDialogs(QWidget *screen, std::shared_ptr<TaleStore> store, SavedTale tale,
                             TaleWifiShare::Options wifiOptions = {},
                             std::function<void(TaleSend *send)> watch = {});
