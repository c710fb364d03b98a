#pragma once
// Tale records (tale, page, choice), their JSON form ("tale.json") and the small
// operations on pages the creator uses. Records are plain values: changes go through
// copyWith and make new records.
//
// JSON goes in and out as nlohmann::ordered_json: the key order of what we write is part
// of the file format (QJsonObject would sort the keys). Parse with
// nlohmann::ordered_json::parse before calling fromJson.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

// An error whose message is one sentence meant for the user, shown unchanged.
class TaleFileException : public std::exception {
public:
  explicit TaleFileException(QString message);
  QString message() const { return _message; }
  const char *what() const noexcept override { return _what.constData(); }

private:
  QString _message;
  QByteArray _what;
};

struct TaleChoice {
  QString text{}; // the button's words
  QString next{}; // id of the page it leads to

  // Throws TaleFileException("A choice needs text and a next page.").
  static TaleChoice fromJson(const nlohmann::ordered_json &json);
  nlohmann::ordered_json toJson() const;

  bool operator==(const TaleChoice &) const = default;
};

// Named optional arguments of TaleScene::copyWith, for designated initializers:
// scene.copyWith({.text = t, .clearNext = true}). A given value replaces the field; a
// clear flag sets the field to none and wins over a value given with it.
struct SceneChanges {
  std::optional<QString> text = std::nullopt;
  std::optional<QString> image = std::nullopt;
  std::optional<QString> video = std::nullopt;
  std::optional<QString> audio = std::nullopt;
  std::optional<bool> videoMuted = std::nullopt;
  std::optional<bool> lineAtTop = std::nullopt;
  std::optional<bool> audioLoop = std::nullopt;
  std::optional<bool> videoLoop = std::nullopt;
  std::optional<QString> label = std::nullopt;
  std::optional<QString> next = std::nullopt;
  std::optional<QList<TaleChoice>> choices = std::nullopt;
  std::optional<QString> backToText = std::nullopt;
  std::optional<QString> backToNext = std::nullopt;
  bool clearImage = false;
  bool clearVideo = false;
  bool clearAudio = false;
  bool clearLabel = false;
  bool clearNext = false;
  bool clearBackTo = false; // clears backToText and backToNext
};

struct TaleScene {
  QString id{};
  std::optional<QString> image{}; // asset paths: relative, "/"-separated
  std::optional<QString> video{};
  std::optional<QString> audio{};
  bool videoMuted = false;
  bool lineAtTop = false;
  bool audioLoop = true;
  bool videoLoop = false;
  QString kind{}; // "text" or "media"
  QString text{};
  std::optional<QString> label{}; // stored trimmed; none when blank
  std::optional<QString> next{};
  QList<TaleChoice> choices{};
  std::optional<QString> backToText{};
  std::optional<QString> backToNext{};

  // Throws TaleFileException with the first failing reading rule.
  static TaleScene fromJson(const nlohmann::ordered_json &json);
  nlohmann::ordered_json toJson() const;

  // id and kind are always copied.
  TaleScene copyWith(const SceneChanges &changes) const;

  bool hasBackTo() const;                   // backToNext set and non-empty
  bool asksChoice() const;                  // 2 to 10 choices
  bool isTextPage() const;                  // kind == "text"
  QList<TaleChoice> offeredChoices() const; // the back-to button wins over choices
  bool offersChoice() const;

  bool operator==(const TaleScene &) const = default;
};

// Every member is a Qt value (or an optional of one) that stays valid when its bytes move:
// a list of records grows in place instead of copying them all (a tale read from a file
// may hold a few hundred thousand pages).
Q_DECLARE_TYPEINFO(TaleChoice, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TaleScene, Q_RELOCATABLE_TYPE);

// Named optional arguments of Tale::copyWith.
struct TaleChanges {
  std::optional<QList<TaleScene>> scenes = std::nullopt;
  std::optional<QString> themeId = std::nullopt;
  std::optional<QString> title = std::nullopt;
};

struct Tale {
  int format = 1; // every construction and copy sets 1
  QString id{};
  QString title{};
  QString start{};
  QString themeId{}; // JSON key "theme"
  QList<TaleScene> scenes{};

  // Throws TaleFileException with the first failing reading rule.
  static Tale fromJson(const nlohmann::ordered_json &json);
  nlohmann::ordered_json toJson() const;

  // id and start are copied; format is 1.
  Tale copyWith(const TaleChanges &changes) const;

  bool operator==(const Tale &) const = default;
};

// The keys of the tale object that reading rules look at, in the order Tale::fromJson
// checks them; the pages' rules and then the unique page ids come between Scenes and Theme.
enum class TaleKey { Format, Id, Title, Start, Scenes, Theme };

// The message of the rule on that key's value (nullptr for an absent key), or nullptr when
// the value keeps the rule. A rule looks at its own key's value alone.
const char *taleKeyRule(TaleKey key, const nlohmann::ordered_json *value);

// Name of the description entry of a tale file.
inline constexpr QLatin1String kTaleJsonName("tale.json");

// Names that reach the file system. Tale ids: [A-Za-z0-9_-]{1,64}. Asset paths: relative,
// "/"-separated, no empty, "." or ".." segment (dots inside a segment are fine), no "\",
// ":", NUL or control character, and never "tale.json" (a medium by that name would be
// read back as the tale's description). The one rule for media paths: the reader, the
// writer and the store all judge paths by it.
bool isSafeTaleId(const QString &id);
bool isSafeAssetPath(const QString &path);

// Canonical form of a tale: every tale the store writes goes through it.
Tale normalizeTale(const Tale &tale);

// The page's video if set, otherwise its picture if set, then its sound if set.
QStringList sceneAssetPaths(const TaleScene &scene);

// Id of the page right after the first page with that id; none for the last or a missing page.
std::optional<QString> followingPageId(const Tale &tale, const QString &sceneId);

// "s" + N, the first free N from the page count + 1.
QString nextSceneId(const Tale &tale);

// The page with every link to the deleted page removed.
TaleScene sceneWithoutDeletedTarget(const TaleScene &scene, const QString &deletedId,
                                    const std::optional<QString> &fallbackId);

// A copy of the page under newId; copies its media bytes in `media` (asset path -> bytes)
// to new paths "assets/" + newId + extension, never onto a path already in the map.
TaleScene duplicateScene(const TaleScene &scene, const QString &newId, QMap<QString, QByteArray> &media);

// One line per page that leads to the page by a choice or a back-to button (not by a
// plain next), for the delete-page warning.
QStringList pagesPointingAt(const Tale &tale, const QString &sceneId);

// ---- Names under which pages and tales are shown ----

QString pageCallName(const TaleScene &scene, int number);
QString pageListName(int number, int count);
QString flowchartBoxName(int number, const QString &text, bool ends);
// kind: "video", "audio", anything else means an image.
QString mediaExtension(const QString &name, const QString &kind);
QString imageExtension(const QString &name);
// Local time as yyyy-MM-dd-HH-mm-ss, from Clock::instance().
QString taleClockStamp();
QString copyTaleName(const QString &title);
QString importTaleName(const QString &title);
QString exportTaleName(const QString &title);
