#pragma once
// The notice a second start sends to the running instance ("a tale may be waiting in
// the hand-off file; come to the front"), over a local socket in the private runtime
// folder that only this user can enter.

#include <QObject>
#include <QString>

class QLocalServer;

class OpenNoticeServer : public QObject {
  Q_OBJECT
public:
  explicit OpenNoticeServer(QObject *parent = nullptr);
  ~OpenNoticeServer() override;

  // Call only while holding the instance lock: a socket left by a dead instance is
  // removed first.
  bool listen();

signals:
  void noticed();

private:
  void acceptConnections();
  QLocalServer *_server;
};

// Tells the running instance; false when none listens (the hand-off file stays for
// its next start).
bool SendOpenNotice();

// Where the socket lies; empty without a private runtime folder.
QString openNoticeSocketPath();
