/*
 * Reads and writes tales as ordered JSON, checks the names that will reach the file system, and
 * edits tales and pages. Every reading rule that breaks ends in fail, which throws
 * TaleFileException with a message for the user. Writing builds each object through ObjectWriter
 * in a fixed key order and leaves out values that equal their defaults. normalizeTale settles each
 * page into one of three shapes: a choice among pages, a single back-to link, or a plain page that
 * continues to the one after it. The remaining functions duplicate pages with their media, repair
 * links to a deleted page, list the pages linking to one page and pick a free page id.
 */
#include "features/tale/tale.h"

#include "shared/theme/norvane_themes.h"

#include <QSet>
#include <QStringEncoder>

using nlohmann::ordered_json;

// The message is kept both as text and as UTF-8 bytes, which are built once here.
TaleFileException::TaleFileException(QString message)
    : _message(std::move(message)), _what(_message.toUtf8()) {}

namespace {

// Being noreturn, it can end any branch that would otherwise need a value.
[[noreturn]] void fail(const char *message) {
  throw TaleFileException(QString::fromUtf8(message));
}

// The value under key, or null when it is absent or the object is not an object.
const ordered_json *field(const ordered_json &object, const char *key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool absentOrNull(const ordered_json *value) {
  return !value || value->is_null();
}

QString qtext(const ordered_json &value) {
  // get_ref throws when the value is not a string, so every caller checks is_string first.
  return QString::fromStdString(value.get_ref<const std::string &>());
}

bool nonEmptyString(const ordered_json *value) {
  // An empty string counts as missing, so an id of "" fails just as a missing id does.
  return value && value->is_string() && !value->get_ref<const std::string &>().empty();
}

// Absent or null gives none; a string is kept; anything else fails with the message.
std::optional<QString> optionalString(const ordered_json *value, const char *message) {
  if (absentOrNull(value))
    return std::nullopt;
  if (!value->is_string())
    fail(message);
  return qtext(*value);
}

std::optional<QString> optionalString(const ordered_json &object, const char *key, const char *message) {
  return optionalString(field(object, key), message);
}

// A medium's path: like optionalString, and a path that is not a safe relative path
// fails with the same message because it will name files.
std::optional<QString> mediaPath(const ordered_json *value, const char *message) {
  std::optional<QString> path = optionalString(value, message);
  // An empty path passes here; TaleScene::fromJson later reads it as no medium.
  if (path && !path->isEmpty() && !isSafeAssetPath(*path))
    fail(message);
  return path;
}

// The values of a page object's known keys, found in one pass over the object (a page is
// read for every page of every tale opened; one pass beats a lookup per key). A repeated
// key keeps its last value, as a lookup after parsing would.
struct PageFields {
  const ordered_json *id = nullptr, *text = nullptr, *kind = nullptr, *image = nullptr, *video = nullptr,
                     *audio = nullptr, *label = nullptr, *next = nullptr, *choices = nullptr,
                     *backTo = nullptr, *videoMuted = nullptr, *lineAtTop = nullptr, *audioLoop = nullptr,
                     *videoLoop = nullptr;

  // The caller must pass an object, because get_ref throws otherwise; TaleScene::fromJson checks
  // is_object before building this.
  explicit PageFields(const ordered_json &object) {
    for (const auto &[key, value] : object.get_ref<const ordered_json::object_t &>()) {
      if (const ordered_json **slot = slotFor(key))
        *slot = &value;
    }
  }

private:
  const ordered_json **slotFor(const std::string &key) {
    // Switching on the key's length means a key is compared with at most four names: "next" is
    // tried only against "text", "kind" and "next". Unknown keys of any length are ignored.
    switch (key.size()) {
    case 2:
      return key == "id" ? &id : nullptr;
    case 4:
      return key == "text" ? &text : key == "kind" ? &kind : key == "next" ? &next : nullptr;
    case 5:
      return key == "image"   ? &image
             : key == "video" ? &video
             : key == "audio" ? &audio
             : key == "label" ? &label
                              : nullptr;
    case 6:
      return key == "backTo" ? &backTo : nullptr;
    case 7:
      return key == "choices" ? &choices : nullptr;
    case 9:
      return key == "lineAtTop"   ? &lineAtTop
             : key == "audioLoop" ? &audioLoop
             : key == "videoLoop" ? &videoLoop
                                  : nullptr;
    case 10:
      return key == "videoMuted" ? &videoMuted : nullptr;
    default:
      return nullptr;
    }
  }
};

bool isTrue(const ordered_json *value) {
  // Only a JSON true counts, so the string "true" or the number 1 reads as false.
  return value && value->is_boolean() && value->get<bool>();
}
bool isFalse(const ordered_json *value) {
  // Only a JSON false counts, so audioLoop stays on when it is absent or is not a boolean.
  return value && value->is_boolean() && !value->get<bool>();
}

bool isFormatOne(const ordered_json *value) {
  if (!value)
    return false;
  if (value->is_number_unsigned())
    return value->get<std::uint64_t>() == 1;
  if (value->is_number_integer())
    return value->get<std::int64_t>() == 1;
  if (value->is_number_float())
    return value->get<double>() == 1.0;
  return false;
}

// One allocation, straight into the string nlohmann keeps.
std::string utf8(const QString &s) {
  QStringEncoder encoder(QStringEncoder::Utf8);
  // requiredSpace gives an upper bound for the encoded size; the string is then cut back to the
  // bytes actually written.
  std::string out(size_t(encoder.requiredSpace(s.size())), '\0');
  char *end = encoder.appendToBuffer(out.data(), s);
  out.resize(size_t(end - out.data()));
  return out;
}

// Keys are appended in writing order without the lookup that operator[] does; every key
// is written at most once.
class ObjectWriter {
public:
  explicit ObjectWriter(size_t capacity) : _json(ordered_json::object()) {
    // Reserving the expected key count up front keeps the appends that follow from reallocating.
    _json.get_ref<ordered_json::object_t &>().reserve(capacity);
  }
  template <typename V> void add(const char *key, V &&value) {
    _json.get_ref<ordered_json::object_t &>().emplace_back(key, ordered_json(std::forward<V>(value)));
  }
  ordered_json take() { return std::move(_json); }

private:
  ordered_json _json;
};

bool isPlainChar(QChar c) {
  const char16_t u = c.unicode();
  // In ASCII, control characters, DEL, backslash and colon are refused. Beyond ASCII, only
  // characters of the C1 control category are refused.
  if (u < 0x80)
    return u >= 0x20 && u != 0x7F && u != u'\\' && u != u':';
  return c.category() != QChar::Other_Control; // C1 controls
}

} // namespace

// ---- Names that reach the file system ----

bool isSafeTaleId(const QString &id) {
  // Only ASCII letters, digits, underscore and hyphen are allowed, 1 to 64 characters: "my-tale_2"
  // passes, while "my tale" fails on its space.
  if (id.isEmpty() || id.size() > 64)
    return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                    u == u'_' || u == u'-';
    if (!ok)
      return false;
  }
  return true;
}

bool isSafeAssetPath(const QString &path) {
  // The name of the tale's own JSON entry can never be a medium path.
  if (path.isEmpty() || path == kTaleJsonName)
    return false;
  for (const QChar c : path)
    if (!isPlainChar(c))
      return false;
  // A leading or trailing "/" or a "//" gives an empty segment.
  for (const QStringView segment : QStringView(path).split(u'/')) {
    // "assets/a.png" passes; "/a.png", "assets//a.png" and "assets/../x" fail on an empty, "." or
    // ".." segment.
    if (segment.isEmpty() || segment == u"." || segment == u"..")
      return false;
  }
  return true;
}

// ---- TaleChoice ----

TaleChoice TaleChoice::fromJson(const ordered_json &json) {
  const ordered_json *textValue = field(json, "text");
  const ordered_json *nextValue = field(json, "next");
  // The choice text may be empty but must be a string; next must be a non-empty string. Whether
  // next names an existing page is not checked here.
  if (!textValue || !textValue->is_string() || !nonEmptyString(nextValue))
    fail("A choice needs text and a next page.");
  return TaleChoice{qtext(*textValue), qtext(*nextValue)};
}

ordered_json TaleChoice::toJson() const {
  ObjectWriter json(2);
  json.add("text", utf8(text));
  json.add("next", utf8(next));
  return json.take();
}

// ---- TaleScene ----

TaleScene TaleScene::fromJson(const ordered_json &json) {
  static const QString textKind = QStringLiteral("text");
  static const QString mediaKind = QStringLiteral("media");
  // A page that is not an object fails with the same message as a page without an id.
  if (!json.is_object())
    fail("A page needs an id.");
  const PageFields f(json);
  TaleScene scene;

  if (!nonEmptyString(f.id))
    fail("A page needs an id.");
  scene.id = qtext(*f.id);

  // Absent or null text becomes empty text.
  scene.text = optionalString(f.text, "Page text must be a string.").value_or(QString());

  std::optional<QString> image = mediaPath(f.image, "Page image must be a path.");
  std::optional<QString> video = mediaPath(f.video, "Page video must be a path.");
  std::optional<QString> audio = mediaPath(f.audio, "Page audio must be a path.");

  bool readChoices = false;
  if (!absentOrNull(f.choices)) {
    if (!f.choices->is_array())
      fail("Choices must be a list.");
    scene.choices.reserve(qsizetype(f.choices->size()));
    for (const ordered_json &element : *f.choices) {
      if (!element.is_object())
        fail("A choice must be an object.");
      scene.choices.append(TaleChoice::fromJson(element));
    }
    // The count rule applies only when choices is present, so an empty list fails as well because
    // 0 is under 2.
    if (scene.choices.size() < 2 || scene.choices.size() > 10)
      fail("A page offers 2 to 10 choices, or none.");
    readChoices = true;
  }

  // A blank label reads as no label; any other label is kept trimmed.
  if (std::optional<QString> label = optionalString(f.label, "Page label must be a string.")) {
    const QString trimmed = label->trimmed();
    if (!trimmed.isEmpty())
      scene.label = trimmed;
  }

  scene.next = optionalString(f.next, "Next page must be an id.");

  bool readBackTo = false;
  if (!absentOrNull(f.backTo)) {
    if (!f.backTo->is_object())
      fail("Back to must be an object.");
    scene.backToText =
        optionalString(*f.backTo, "text", "Back to words must be a string.").value_or(QString());
    const ordered_json *backNext = field(*f.backTo, "next");
    if (!nonEmptyString(backNext))
      fail("Back to needs a page.");
    scene.backToNext = qtext(*backNext);
    readBackTo = true;
  }

  const bool hasVideo = video && !video->isEmpty();
  const bool hasMedia = hasVideo || (image && !image->isEmpty());
  // A kind of "text" or "media" is kept as given. Any other or missing kind is inferred: media
  // when there is a video or a picture, else text.
  const std::string *kind = f.kind && f.kind->is_string() ? &f.kind->get_ref<const std::string &>() : nullptr;
  if (kind && *kind == "text")
    scene.kind = textKind;
  else if (kind && *kind == "media")
    scene.kind = mediaKind;
  else
    scene.kind = hasMedia ? mediaKind : textKind;

  // A video wins over a picture, so a page that has both keeps only its video.
  if (hasVideo) {
    scene.video = std::move(video);
  } else if (image && !image->isEmpty()) {
    // An empty picture path would name no entry: it reads as no picture.
    scene.image = std::move(image);
  }
  if (audio && !audio->isEmpty())
    scene.audio = std::move(audio);

  scene.videoMuted = isTrue(f.videoMuted);
  scene.lineAtTop = isTrue(f.lineAtTop);
  scene.videoLoop = isTrue(f.videoLoop);
  // audioLoop defaults to true, while the other three flags default to false.
  scene.audioLoop = !isFalse(f.audioLoop);

  // Choices or a back-to link make next unused, so next is dropped even when the file gave one: a
  // page with choices and next "s3" reads with no next.
  if (readChoices || readBackTo)
    scene.next.reset();
  return scene;
}

ordered_json TaleScene::toJson() const {
  // Keys follow a fixed order: id, text and kind, then media, flags, label and the ways on.
  // Defaults are left out: lineAtTop and videoLoop appear only when true, and audioLoop only when
  // false. videoMuted is written whenever there is a video.
  ObjectWriter json(14);
  json.add("id", utf8(id));
  json.add("text", utf8(text));
  json.add("kind", utf8(kind));
  // A picture is written only when there is no video, matching how fromJson reads it.
  if (!video && image)
    json.add("image", utf8(*image));
  if (video) {
    json.add("video", utf8(*video));
    json.add("videoMuted", videoMuted);
    if (videoLoop)
      json.add("videoLoop", true);
  }
  if (audio)
    json.add("audio", utf8(*audio));
  if (lineAtTop)
    json.add("lineAtTop", true);
  if (!audioLoop)
    json.add("audioLoop", false);
  if (label) {
    const QString trimmed = label->trimmed();
    if (!trimmed.isEmpty())
      json.add("label", utf8(trimmed));
  }
  const bool choice = asksChoice();
  if (choice) {
    ordered_json list = ordered_json::array();
    list.get_ref<ordered_json::array_t &>().reserve(size_t(choices.size()));
    for (const TaleChoice &c : choices)
      list.push_back(c.toJson());
    json.add("choices", std::move(list));
  }
  // next is written only for a page that neither asks a choice nor has a back-to target, which is
  // the same condition under which fromJson keeps it.
  if (!choice && (!backToNext || backToNext->isEmpty()) && next)
    json.add("next", utf8(*next));
  if (hasBackTo()) {
    ObjectWriter backTo(2);
    // Missing back-to words are written as empty text.
    backTo.add("text", utf8(backToText.value_or(QString())));
    backTo.add("next", utf8(*backToNext));
    json.add("backTo", backTo.take());
  }
  return json.take();
}

// Fields set in the changes replace the page's own. The clear flags run afterwards, so a change
// that both sets and clears a field ends with that field cleared.
TaleScene TaleScene::copyWith(const SceneChanges &c) const {
  TaleScene s = *this;
  if (c.text)
    s.text = *c.text;
  if (c.image)
    s.image = c.image;
  if (c.video)
    s.video = c.video;
  if (c.audio)
    s.audio = c.audio;
  if (c.videoMuted)
    s.videoMuted = *c.videoMuted;
  if (c.lineAtTop)
    s.lineAtTop = *c.lineAtTop;
  if (c.audioLoop)
    s.audioLoop = *c.audioLoop;
  if (c.videoLoop)
    s.videoLoop = *c.videoLoop;
  if (c.label)
    s.label = c.label;
  if (c.next)
    s.next = c.next;
  if (c.choices)
    s.choices = *c.choices;
  if (c.backToText)
    s.backToText = c.backToText;
  if (c.backToNext)
    s.backToNext = c.backToNext;
  if (c.clearImage)
    s.image.reset();
  if (c.clearVideo)
    s.video.reset();
  if (c.clearAudio)
    s.audio.reset();
  if (c.clearLabel)
    s.label.reset();
  if (c.clearNext)
    s.next.reset();
  if (c.clearBackTo) {
    s.backToText.reset();
    s.backToNext.reset();
  }
  return s;
}

bool TaleScene::hasBackTo() const {
  return backToNext && !backToNext->isEmpty();
}

bool TaleScene::asksChoice() const {
  return choices.size() >= 2 && choices.size() <= 10;
}

bool TaleScene::isTextPage() const {
  return kind == QLatin1String("text");
}

QList<TaleChoice> TaleScene::offeredChoices() const {
  // A back-to target takes precedence over choices and is offered as the only choice.
  if (hasBackTo())
    return {TaleChoice{backToText.value_or(QString()), *backToNext}};
  if (asksChoice())
    return choices;
  return {};
}

bool TaleScene::offersChoice() const {
  return !offeredChoices().isEmpty();
}

// ---- Tale ----

const char *taleKeyRule(TaleKey key, const ordered_json *value) {
  // Returns the message of the broken rule, or null when the value passes it.
  switch (key) {
  case TaleKey::Format:
    return isFormatOne(value) ? nullptr : "This Reader plays format 1 tales.";
  case TaleKey::Id:
    // The id names the tale's files, so it must be a plain file-name word.
    return nonEmptyString(value) && isSafeTaleId(qtext(*value)) ? nullptr : "A tale needs an id.";
  case TaleKey::Title:
    return value && value->is_string() ? nullptr : "A tale needs a title.";
  case TaleKey::Start:
    return value && value->is_string() ? nullptr : "A tale needs a start page.";
  case TaleKey::Scenes:
    return value && value->is_array() ? nullptr : "A tale needs a list of pages.";
  case TaleKey::Theme:
    // A theme may be absent or null, but when present it must be a string.
    return absentOrNull(value) || value->is_string() ? nullptr : "A tale theme must be a name.";
  }
  return nullptr;
}

Tale Tale::fromJson(const ordered_json &json) {
  const auto check = [&](TaleKey key, const char *name) {
    const ordered_json *value = field(json, name);
    if (const char *message = taleKeyRule(key, value))
      fail(message);
    return value;
  };
  // The order of the checks decides which message a broken file gets: format first, then id,
  // title, start and the page list. The theme is checked only after every page has been read, so a
  // bad page is reported before a bad theme.
  check(TaleKey::Format, "format");
  const ordered_json *idValue = check(TaleKey::Id, "id");
  const ordered_json *titleValue = check(TaleKey::Title, "title");
  const ordered_json *startValue = check(TaleKey::Start, "start");
  const ordered_json *scenesValue = check(TaleKey::Scenes, "scenes");

  QList<TaleScene> scenes;
  scenes.reserve(qsizetype(scenesValue->size()));
  for (const ordered_json &element : *scenesValue) {
    if (!element.is_object())
      fail("A page must be an object.");
    scenes.append(TaleScene::fromJson(element));
  }

  // Duplicate page ids fail. Whether start, next and choice targets name existing pages is not
  // checked here.
  QSet<QString> ids;
  ids.reserve(scenes.size());
  for (const TaleScene &scene : scenes) {
    if (ids.contains(scene.id))
      fail("Page ids must be unique.");
    ids.insert(scene.id);
  }

  const ordered_json *themeValue = check(TaleKey::Theme, "theme");

  Tale tale;
  tale.format = 1;
  tale.id = qtext(*idValue);
  tale.title = qtext(*titleValue);
  tale.start = qtext(*startValue);
  tale.themeId = resolveThemeId(absentOrNull(themeValue) ? std::nullopt : std::optional(qtext(*themeValue)));
  tale.scenes = std::move(scenes);
  return tale;
}

ordered_json Tale::toJson() const {
  ObjectWriter json(6);
  json.add("format", 1);
  json.add("id", utf8(id));
  json.add("title", utf8(title));
  json.add("start", utf8(start));
  // The theme is always written, as resolveThemeId gives it.
  json.add("theme", utf8(resolveThemeId(themeId)));
  ordered_json list = ordered_json::array();
  list.get_ref<ordered_json::array_t &>().reserve(size_t(scenes.size()));
  for (const TaleScene &scene : scenes)
    list.push_back(scene.toJson());
  json.add("scenes", std::move(list));
  return json.take();
}

Tale Tale::copyWith(const TaleChanges &changes) const {
  Tale tale = *this;
  // An edited tale is always format 1.
  tale.format = 1;
  if (changes.scenes)
    tale.scenes = *changes.scenes;
  if (changes.themeId)
    tale.themeId = *changes.themeId;
  if (changes.title)
    tale.title = *changes.title;
  return tale;
}

// ---- Operations on tales and pages ----

Tale normalizeTale(const Tale &tale) {
  // A choice or back-to target counts only when it names a page of this same tale.
  QSet<QString> ids;
  ids.reserve(tale.scenes.size());
  for (const TaleScene &scene : tale.scenes)
    ids.insert(scene.id);

  QList<TaleScene> scenes;
  scenes.reserve(tale.scenes.size());
  for (qsizetype i = 0; i < tale.scenes.size(); ++i) {
    TaleScene page = tale.scenes[i];
    if (page.video)
      page.image.reset();

    // Choices are valid with 2 to 10 of them, every one leading to a known page. For pages s1, s2
    // and s3, where s1 has one choice to s3 and no back-to, the choices fail the count, so s1
    // becomes a plain page with next s2.
    bool choicesValid = page.choices.size() >= 2 && page.choices.size() <= 10;
    for (const TaleChoice &choice : page.choices)
      choicesValid = choicesValid && ids.contains(choice.next);
    // A back-to link that points at its own page is dropped.
    const bool backToValid = page.backToNext && !page.backToNext->isEmpty() && *page.backToNext != page.id &&
                             ids.contains(*page.backToNext);

    // With valid choices, a back-to link is kept only when it is valid too; next is always
    // dropped.
    if (choicesValid) {
      if (!backToValid) {
        page.backToText.reset();
        page.backToNext.reset();
      }
      page.next.reset();
    } else if (backToValid) {
      page.choices.clear();
      page.next.reset();
    } else {
      page.choices.clear();
      page.backToText.reset();
      page.backToNext.reset();
      // A plain page always continues to the page after it.
      page.next = i + 1 < tale.scenes.size() ? std::optional<QString>(tale.scenes[i + 1].id) : std::nullopt;
    }
    scenes.append(std::move(page));
  }

  Tale result;
  result.format = 1;
  result.id = tale.id;
  const QString title = tale.title.trimmed();
  // A blank title becomes "Untitled", and any other title is kept trimmed.
  result.title = title.isEmpty() ? QStringLiteral("Untitled") : title;
  // The start is reset to the first page, or to empty text for a tale without pages.
  result.start = scenes.isEmpty() ? QString() : scenes.first().id;
  result.themeId = resolveThemeId(tale.themeId);
  result.scenes = std::move(scenes);
  return result;
}

// The paths come in this order: the video or else the picture, then the audio.
QStringList sceneAssetPaths(const TaleScene &scene) {
  QStringList paths;
  if (scene.video)
    paths.append(*scene.video);
  else if (scene.image)
    paths.append(*scene.image);
  if (scene.audio)
    paths.append(*scene.audio);
  return paths;
}

std::optional<QString> followingPageId(const Tale &tale, const QString &sceneId) {
  for (qsizetype i = 0; i < tale.scenes.size(); ++i) {
    if (tale.scenes[i].id == sceneId)
      return i + 1 < tale.scenes.size() ? std::optional<QString>(tale.scenes[i + 1].id) : std::nullopt;
  }
  return std::nullopt;
}

QString nextSceneId(const Tale &tale) {
  QSet<QString> ids;
  for (const TaleScene &scene : tale.scenes)
    ids.insert(scene.id);
  // Candidates start one past the page count: with pages s1, s2 and s4, n starts at 4, s4 is
  // taken, so s5 is returned.
  qint64 n = tale.scenes.size() + 1;
  while (ids.contains(QStringLiteral("s") + QString::number(n)))
    ++n;
  return QStringLiteral("s") + QString::number(n);
}

// The deleted page is removed from back-to and choices. A page left with fewer than 2 choices
// becomes a plain page that continues to fallbackId: choices to s2, s3 and s4 with s3 deleted keep
// two, while choices to s2 and s3 drop to none.
TaleScene sceneWithoutDeletedTarget(const TaleScene &scene, const QString &deletedId,
                                    const std::optional<QString> &fallbackId) {
  TaleScene page = scene;
  if (page.backToNext == deletedId) {
    page.backToText.reset();
    page.backToNext.reset();
  }
  const bool leads = std::any_of(page.choices.cbegin(), page.choices.cend(),
                                 [&](const TaleChoice &c) { return c.next == deletedId; });
  if (!leads)
    return page;
  QList<TaleChoice> kept;
  for (const TaleChoice &choice : page.choices)
    if (choice.next != deletedId)
      kept.append(choice);
  if (kept.size() >= 2) {
    page.choices = kept;
    page.next.reset();
  } else {
    page.choices.clear();
    page.next = fallbackId;
  }
  return page;
}

namespace {

// The extension of the last path segment, from its last "." on, case unchanged.
QString segmentExtension(const QString &path) {
  // "assets/pic.v2.png" gives ".png", while "assets.d/pic" gives empty text because its dot is
  // before the last slash.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? path.mid(dot) : QString();
}

// Copies the bytes of `path` to a fresh path of the new page; none when the map has no bytes.
std::optional<QString> copyMedium(const std::optional<QString> &path, const QString &newId,
                                  QMap<QString, QByteArray> &media) {
  if (!path)
    return std::nullopt;
  const auto found = media.constFind(*path);
  if (found == media.constEnd())
    return std::nullopt;
  const QString ext = segmentExtension(*path);
  // Copying assets/s1.png for the new page s7 takes assets/s7.png, or assets/s7-2.png when that
  // name is already in the map.
  const QString base = QStringLiteral("assets/") + newId;
  QString target = base + ext;
  // Another medium may already use the natural name: take the first free numbered variant.
  for (int n = 2; media.contains(target); ++n)
    target = base + QLatin1Char('-') + QString::number(n) + ext;
  const QByteArray bytes = *found;
  // The stored array is built from the raw bytes and size, a deep copy rather than a shared one.
  media.insert(target, QByteArray(bytes.constData(), bytes.size()));
  return target;
}

} // namespace

TaleScene duplicateScene(const TaleScene &scene, const QString &newId, QMap<QString, QByteArray> &media) {
  TaleScene copy = scene;
  copy.id = newId;
  // A medium with no bytes in the map is left out of the copy. The picture is copied only when no
  // video was copied.
  copy.video = copyMedium(scene.video, newId, media);
  copy.image = copy.video ? std::nullopt : copyMedium(scene.image, newId, media);
  copy.audio = copyMedium(scene.audio, newId, media);
  return copy;
}

// Only back-to links and choices count as pointing; next links do not, and the page itself is
// skipped.
QStringList pagesPointingAt(const Tale &tale, const QString &sceneId) {
  QStringList lines;
  for (qsizetype i = 0; i < tale.scenes.size(); ++i) {
    const TaleScene &page = tale.scenes[i];
    if (page.id == sceneId)
      continue;
    const bool points =
        page.backToNext == sceneId || std::any_of(page.choices.cbegin(), page.choices.cend(),
                                                  [&](const TaleChoice &c) { return c.next == sceneId; });
    if (!points)
      continue;
    // Pages are numbered from 1 in list order, with the trimmed label after a dash when there is
    // one, as in "Page 3 — Forest".
    const QString number = QString::number(i + 1);
    const QString label = page.label.value_or(QString()).trimmed();
    lines.append(label.isEmpty() ? QStringLiteral("Page ") + number
                                 : QStringLiteral("Page ") + number + QStringLiteral(" \u2014 ") + label);
  }
  return lines;
}
