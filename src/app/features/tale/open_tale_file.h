#pragma once
// One tale file kept open while its tale plays: the ZIP directory is read once, then
// entries are served one at a time, in call order (they share one open file).

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class SerialQueue;

class OpenTaleFile : public std::enable_shared_from_this<OpenTaleFile> {
public:
  // Opens the file read-only and reads its directory. Throws TaleFileException
  // "This is not a tale file." for anything that is not a ZIP of the expected shape, and
  // FileSystemException when the file cannot be opened or read.
  static QCoro::Task<std::shared_ptr<OpenTaleFile>> open(QString path);

  ~OpenTaleFile();
  OpenTaleFile(const OpenTaleFile &) = delete;
  OpenTaleFile &operator=(const OpenTaleFile &) = delete;

  // The uncompressed bytes of the entry named exactly `name`; none when there is no such
  // entry or maxBytes is given and smaller than its size.
  QCoro::Task<std::optional<QByteArray>> read(QString name, std::optional<qint64> maxBytes = std::nullopt);

  // Writes the entry's uncompressed content to outPath, creating its folder when missing.
  // Throws TaleFileException "Missing file for <name>." when there is no such entry.
  QCoro::Task<void> extract(QString name, QString outPath);

  // Closes the file after the operations queued before it.
  QCoro::Task<void> close();

  struct State; // the open file and its directory

private:
  explicit OpenTaleFile(std::shared_ptr<State> state);

  template <typename Fn> auto _sync(Fn fn);

  std::shared_ptr<State> _state;
  std::unique_ptr<SerialQueue> queue;  // one operation at a time, in call order
};
