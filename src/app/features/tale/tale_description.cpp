// Reading "tale.json" while it is parsed. The parser hands us events; we keep only what
// the reading rules look at: the tale's own keys, one page at a time (its known keys, at
// most eleven choices, its back-to button) and the records read so far. Whatever the
// rules never look at (unknown keys, the inside of a value that has the wrong type) is
// passed over without being kept, so memory follows the records, not the text.
//
// Each page goes through TaleScene::fromJson and the tale's keys through taleKeyRule, so
// the rules and their messages are the records' own. The one thing a stream cannot do as
// a tree does is let a later repeated key replace an earlier one after a decision was
// taken on it; so a repeated key of the tale object is refused (text we write never has
// one). Inside a page a repeated key still keeps its last value.

#include "features/tale/tale_file.h"

#include "features/tale/zip/tale_file_errors.h"
#include "shared/theme/norvane_themes.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

using nlohmann::ordered_json;
using namespace TaleZip;

namespace {

// Refuses text whose arrays and objects nest deeper than kMaxTaleJsonDepth, in one pass
// that skips over strings, before any event is handled: the limit then wins over every
// rule, wherever in the text it is broken. For valid JSON the count is exact; text it
// miscounts is not JSON and fails the parse.
void checkNesting(const QByteArray &bytes) {
  const char *const text = bytes.constData();
  const qsizetype length = bytes.size();
  int depth = 0;
  bool inString = false;
  for (qsizetype i = 0; i < length; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i; // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxTaleJsonDepth)
        throw ZipFormatError("tale.json nests too deeply");
    } else if (c == '}' || c == ']') {
      if (--depth < 0)
        throw ZipFormatError("tale.json closes what it never opened");
    }
  }
}

// Bytes of a string as the writer stores it: quotes and UTF-8; escapes only add.
qint64 storedStringBytesAtLeast(QStringView s) {
  qint64 bytes = 2 + s.size(); // one byte per UTF-16 unit at least
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (u >= 0x800 && !QChar::isSurrogate(u))
      bytes += 2; // three bytes
    else if (u >= 0x80)
      bytes += 1; // two bytes; a surrogate pair is four for its two units
  }
  return bytes;
}

// The ids of the pages read so far: open addressing, half full at most, each slot a 32-bit
// hash of the id's UTF-16 text beside the page's index. Ids are compared only when their
// hashes agree, and growing needs no id again. (A QSet<QString> probed long runs of
// strings for ids such as "p1".."p900000".)
class PageIdTable {
public:
  // Adds the id of the page that will be scenes[scenes.size()]; false when an earlier
  // page has that id.
  bool addNext(const QList<TaleScene> &scenes, const QString &id) {
    if (size_t(scenes.size() + 1) * 2 > _slots.size())
      grow();
    const quint64 hash = hashOf(id);
    size_t i = size_t(hash) & mask();
    for (; _slots[i] != 0; i = (i + 1) & mask()) {
      if ((_slots[i] >> 32) == hash && scenes[qsizetype(quint32(_slots[i])) - 1].id == id)
        return false;
    }
    _slots[i] = hash << 32 | quint64(scenes.size() + 1);
    return true;
  }

private:
  static quint64 hashOf(const QString &id) {
    const size_t h = std::hash<std::u16string_view>()(
        std::u16string_view(reinterpret_cast<const char16_t *>(id.utf16()), size_t(id.size())));
    return quint64(quint32(h ^ (quint64(h) >> 32)));
  }
  size_t mask() const { return _slots.size() - 1; }

  void grow() {
    const std::vector<quint64> old =
        std::exchange(_slots, std::vector<quint64>(std::max<size_t>(64, _slots.size() * 2)));
    for (const quint64 slot : old) {
      if (slot == 0)
        continue;
      size_t i = size_t(slot >> 32) & mask();
      while (_slots[i] != 0)
        i = (i + 1) & mask();
      _slots[i] = slot;
    }
  }

  std::vector<quint64> _slots; // hash << 32 | (index + 1); 0 is free
};

// The order of the decisions: a rule counts only once every rule before it holds.
enum Rule { Format, Id, Title, Start, Scenes, Pages, UniqueIds, Theme, RuleCount };

constexpr TaleKey kKeyOfRule[RuleCount] = {TaleKey::Format, TaleKey::Id,     TaleKey::Title,  TaleKey::Start,
                                           TaleKey::Scenes, TaleKey::Scenes, TaleKey::Scenes, TaleKey::Theme};

class DescriptionReader {
public:
  explicit DescriptionReader(bool capStoredSize) : _capStoredSize(capStoredSize) {}

  Tale read(const QByteArray &bytes) {
    const bool parsed = ordered_json::sax_parse(bytes.cbegin(), bytes.cend(), this);
    if (_refused)
      throwNotATaleFile();
    if (_message)
      throw TaleFileException(QString::fromUtf8(_message));
    if (!parsed)
      throwNotATaleFile();
    if (_rootIsNoObject)
      throw TaleFileException(QStringLiteral("tale.json must be an object."));
    if (_endMessage)
      throw TaleFileException(QString::fromUtf8(_endMessage));
    // The tale object ended and every rule held.
    Tale tale;
    tale.format = 1;
    tale.id = text(_keys[Id]);
    tale.title = text(_keys[Title]);
    tale.start = text(_keys[Start]);
    const ordered_json &theme = _keys[Theme];
    tale.themeId = resolveThemeId(theme.is_string() ? std::optional(text(theme)) : std::nullopt);
    tale.scenes = std::move(_scenes);
    return tale;
  }

  // ---- Parser events ----

  bool null() {
    return scalar([] { return ordered_json(nullptr); });
  }
  bool boolean(bool value) {
    return scalar([value] { return ordered_json(value); });
  }
  bool number_integer(ordered_json::number_integer_t value) {
    return scalar([value] { return ordered_json(value); });
  }
  bool number_unsigned(ordered_json::number_unsigned_t value) {
    return scalar([value] { return ordered_json(value); });
  }
  bool number_float(ordered_json::number_float_t value, const ordered_json::string_t &) {
    return scalar([value] { return ordered_json(value); });
  }
  // The parser's own buffer: taken, not copied (it is cleared before the next token).
  bool string(ordered_json::string_t &value) {
    return scalar([&value] { return ordered_json(std::move(value)); });
  }
  // Never sent for text; taken as a value no rule accepts.
  bool binary(ordered_json::binary_t &) {
    return scalar([] { return ordered_json(); });
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(ordered_json::string_t &name) {
    if (_skipDepth > 0)
      return true;
    switch (_frames.back()) {
    case Frame::Tale: {
      const int rule = taleRuleOf(name);
      if (rule < 0) {
        _target = Target::Ignore;
        return true;
      }
      if (_seen[rule]) {
        _refused = true; // a repeated key of the tale object
        return false;
      }
      _seen[rule] = true;
      _target = rule == Scenes ? Target::ScenesKey : Target::TaleKey;
      _taleRule = Rule(rule);
      return true;
    }
    case Frame::Page:
      if (!isPageKey(name)) {
        _target = Target::Ignore;
        return true;
      }
      _target = name == "choices"  ? Target::ChoicesKey
                : name == "backTo" ? Target::BackToKey
                                   : Target::PageKey;
      _pageKey = std::move(name);
      return true;
    case Frame::Choice:
    case Frame::BackTo:
      // Both read "text" and "next" only.
      if (name != "text" && name != "next") {
        _target = Target::Ignore;
        return true;
      }
      _target = Target::InnerKey;
      _innerKey = std::move(name);
      return true;
    default:
      return true; // keys come only inside objects
    }
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
    return false; // not JSON: read() tells the user
  }

private:
  enum class Frame : unsigned char { Tale, ScenesList, Page, ChoiceList, Choice, BackTo };
  // What the next value is, inside the innermost frame.
  enum class Target : unsigned char {
    Root,       // the whole text
    Ignore,     // a key no rule looks at
    TaleKey,    // a key of the tale object other than "scenes"
    ScenesKey,  // "scenes"
    PageKey,    // a page key other than "choices" and "backTo"
    ChoicesKey, // "choices"
    BackToKey,  // "backTo"
    InnerKey,   // "text" or "next" of a choice or back-to button
    Element,    // an element of the innermost list (pages or choices)
  };
  enum class Status : unsigned char { Open, Holds, Broken };

  static int taleRuleOf(const std::string &name) {
    if (name == "format")
      return Format;
    if (name == "id")
      return Id;
    if (name == "title")
      return Title;
    if (name == "start")
      return Start;
    if (name == "scenes")
      return Scenes;
    if (name == "theme")
      return Theme;
    return -1;
  }

  static bool isPageKey(const std::string &name) {
    static const std::array<std::string_view, 14> keys = {
        "id",   "text",    "kind",   "image",      "video",     "audio",     "label",
        "next", "choices", "backTo", "videoMuted", "lineAtTop", "audioLoop", "videoLoop"};
    return std::find(keys.cbegin(), keys.cend(), std::string_view(name)) != keys.cend();
  }

  static QString text(const ordered_json &value) {
    return QString::fromStdString(value.get_ref<const std::string &>());
  }

  // Stands for a container whose inside no rule reads: the rules look at its type only.
  static ordered_json placeholder(bool object) {
    return object ? ordered_json::object() : ordered_json::array();
  }

  Target target() const {
    if (_frames.empty())
      return Target::Root;
    if (_frames.back() == Frame::ScenesList || _frames.back() == Frame::ChoiceList)
      return Target::Element;
    return _target;
  }

  template <typename Make> bool scalar(Make &&make) {
    if (_skipDepth > 0)
      return true;
    switch (target()) {
    case Target::Root:
      _rootIsNoObject = true;
      return true;
    case Target::Ignore:
      return true;
    case Target::TaleKey:
    case Target::ScenesKey:
      return settleTaleKey(make());
    case Target::PageKey:
    case Target::ChoicesKey:
    case Target::BackToKey:
      _page[_pageKey] = make();
      return true;
    case Target::InnerKey:
      _inner[_innerKey] = make();
      return true;
    case Target::Element:
      if (_frames.back() == Frame::ScenesList)
        return pageBroken("A page must be an object.", 1);
      _choices.push_back(make()); // not an object: the first choice that fails
      endChoices(1);
      return true;
    }
    return true;
  }

  bool open(bool object) {
    if (_skipDepth > 0) {
      ++_skipDepth;
      return true;
    }
    switch (target()) {
    case Target::Root:
      if (object) {
        _frames.push_back(Frame::Tale);
      } else {
        _rootIsNoObject = true;
        _skipDepth = 1;
      }
      return true;
    case Target::Ignore:
      _skipDepth = 1;
      return true;
    case Target::TaleKey:
      _skipDepth = 1;
      return settleTaleKey(placeholder(object));
    case Target::ScenesKey:
      if (!object) {
        _frames.push_back(Frame::ScenesList);
        settle(Scenes, Status::Holds);
        return decide();
      }
      _skipDepth = 1;
      return settleTaleKey(placeholder(object));
    case Target::PageKey:
      _page[_pageKey] = placeholder(object);
      _skipDepth = 1;
      return true;
    case Target::ChoicesKey:
      if (object) {
        _page[_pageKey] = placeholder(object);
        _skipDepth = 1;
      } else {
        _choices = ordered_json::array();
        _validChoices = 0;
        _frames.push_back(Frame::ChoiceList);
      }
      return true;
    case Target::BackToKey:
    case Target::InnerKey:
      if (object && target() == Target::BackToKey) {
        _inner = ordered_json::object();
        _frames.push_back(Frame::BackTo);
      } else {
        (target() == Target::BackToKey ? _page[_pageKey] : _inner[_innerKey]) = placeholder(object);
        _skipDepth = 1;
      }
      return true;
    case Target::Element:
      if (_frames.back() == Frame::ScenesList) {
        if (!object)
          return pageBroken("A page must be an object.", 2);
        // One object serves every page in turn: its list of keys is allocated once.
        if (_page.is_object())
          _page.get_ref<ordered_json::object_t &>().clear();
        else
          _page = ordered_json::object();
        _frames.push_back(Frame::Page);
      } else if (object) {
        _inner = ordered_json::object();
        _frames.push_back(Frame::Choice);
      } else {
        _choices.push_back(placeholder(object));
        endChoices(2);
      }
      return true;
    }
    return true;
  }

  bool close() {
    if (_skipDepth > 0) {
      --_skipDepth;
      return true;
    }
    const Frame frame = _frames.back();
    _frames.pop_back();
    switch (frame) {
    case Frame::Tale:
      // Keys never given are absent; what they decide is told after the parse, so text
      // after the object still has to be JSON.
      for (int rule = 0; rule < RuleCount; ++rule) {
        if (_status[rule] == Status::Open && !_seen[rule] && rule != Pages && rule != UniqueIds)
          settleTaleRule(Rule(rule), nullptr);
      }
      decide();
      return true;
    case Frame::ScenesList:
      settle(Pages, Status::Holds);
      if (_status[UniqueIds] == Status::Open)
        settle(UniqueIds, Status::Holds);
      _ids = PageIdTable();
      return decide();
    case Frame::Page:
      return endPage();
    case Frame::ChoiceList:
      _page["choices"] = std::move(_choices);
      return true;
    case Frame::Choice:
      endChoice();
      return true;
    case Frame::BackTo:
      _page["backTo"] = std::move(_inner);
      return true;
    }
    return true;
  }

  bool settleTaleKey(ordered_json value) {
    _keys[_taleRule] = std::move(value);
    settleTaleRule(_taleRule, &_keys[_taleRule]);
    return decide();
  }

  void settleTaleRule(Rule rule, const ordered_json *value) {
    const char *message = taleKeyRule(kKeyOfRule[rule], value);
    settle(rule, message ? Status::Broken : Status::Holds, message);
  }

  void settle(Rule rule, Status status, const char *message = nullptr) {
    _status[rule] = status;
    _messages[rule] = message;
    // The tale is refused whatever follows; only the unique-id rule, which may still come
    // before a broken theme, needs the records read so far.
    if (status == Status::Broken && rule <= UniqueIds) {
      _scenes = {};
      _ids = PageIdTable();
      _keeping = false;
    }
  }

  // Stops the parse as soon as the first rule that does not hold is known to be broken.
  bool decide() {
    for (int rule = 0; rule < RuleCount; ++rule) {
      if (_status[rule] == Status::Open)
        return true;
      if (_status[rule] == Status::Broken) {
        // At the end of the tale object the parse goes on to check the rest of the text.
        if (!_frames.empty()) {
          _message = _messages[rule];
          return false;
        }
        _endMessage = _messages[rule];
        return true;
      }
    }
    return true;
  }

  // A page broke a rule: later pages no longer count. depth: the open lists to pass over
  // (the pages' list, and the element just opened).
  bool pageBroken(const char *message, int depth) {
    settle(Pages, Status::Broken, message);
    _frames.pop_back(); // the pages' list
    _skipDepth = depth;
    return decide();
  }

  bool endPage() {
    try {
      return keep(TaleScene::fromJson(_page));
    } catch (const TaleFileException &e) {
      _brokenPage = e.message().toStdString();
      return pageBroken(_brokenPage.c_str(), 1);
    }
  }

  bool keep(TaleScene &&scene) {
    if (!_keeping)
      return true;
    if (!_ids.addNext(_scenes, scene.id)) {
      settle(UniqueIds, Status::Broken, "Page ids must be unique.");
      return true;
    }
    if (_capStoredSize) {
      // From the second page on, the ",\n" before it and the link of the page before: once
      // stored, every page but the last leads on, by a "next" line of at least 19 bytes
      // (",\n" and `      "next": "x"`) or by longer choices or a back-to button.
      _storedBytes += storedPageBytesAtLeast(scene) + (_scenes.isEmpty() ? 0 : 2 + 19);
      if (_storedBytes > kMaxTaleJsonBytes) {
        _refused = true; // what the writer would refuse after everything was read
        return false;
      }
    }
    _scenes.append(std::move(scene));
    return true;
  }

  void endChoice() {
    bool valid = true;
    try {
      (void)TaleChoice::fromJson(_inner);
    } catch (const TaleFileException &) {
      valid = false;
    }
    // Eleven are as many as the count rule needs to see; the first that fails ends the list.
    if (!valid || _validChoices < 11)
      _choices.push_back(std::move(_inner));
    _inner = ordered_json();
    ++_validChoices;
    if (!valid)
      endChoices(1);
  }

  // The choices read so far decide the page's choice rules: the rest of the list is
  // passed over (depth: open lists left to close).
  void endChoices(int depth) {
    _page["choices"] = std::move(_choices);
    _choices = ordered_json();
    _frames.pop_back(); // the choices' list
    _skipDepth = depth;
  }

  const bool _capStoredSize;
  std::vector<Frame> _frames;
  int _skipDepth = 0; // > 0: inside a value no rule reads, this many containers deep
  Target _target = Target::Root;
  Rule _taleRule = Format;
  std::array<bool, RuleCount> _seen{};
  std::array<Status, RuleCount> _status{};
  std::array<const char *, RuleCount> _messages{};
  std::array<ordered_json, RuleCount> _keys{};
  const char *_message = nullptr;    // the parse stopped on a broken rule
  const char *_endMessage = nullptr; // the tale object ended on a broken rule
  std::string _brokenPage;           // storage of a page's message
  bool _rootIsNoObject = false;
  bool _refused = false; // not a tale file, whatever the rest
  bool _keeping = true;  // no rule up to the unique ids is broken: the records count

  ordered_json _page, _choices, _inner;
  std::string _pageKey, _innerKey;
  int _validChoices = 0;

  QList<TaleScene> _scenes;
  PageIdTable _ids;
  qint64 _storedBytes = 0;
};

} // namespace

qint64 storedPageBytesAtLeast(const TaleScene &scene) {
  // Written inside the tale at two levels of two spaces: "    {\n", then one line per key,
  // "      \"key\": value", joined by ",\n", then "\n    }". Links (choices, back-to,
  // next) depend on the pages around it and are not counted.
  qint64 bytes = 6 + 6;
  const auto line = [&bytes](qint64 keyLength, qint64 valueBytes) {
    bytes += 6 + keyLength + 4 + valueBytes + 2;
  };
  const auto string = [&line](qint64 keyLength, const QString &value) {
    line(keyLength, storedStringBytesAtLeast(value));
  };
  string(2, scene.id);
  string(4, scene.text);
  string(4, scene.kind);
  if (scene.video) {
    string(5, *scene.video);
    line(10, scene.videoMuted ? 4 : 5);
    if (scene.videoLoop)
      line(9, 4);
  } else if (scene.image) {
    string(5, *scene.image);
  }
  if (scene.audio)
    string(5, *scene.audio);
  if (scene.lineAtTop)
    line(9, 4);
  if (!scene.audioLoop)
    line(9, 5);
  if (scene.label) {
    const QString trimmed = scene.label->trimmed();
    if (!trimmed.isEmpty())
      string(5, trimmed);
  }
  return bytes - 2; // the last line has no ","
}

Tale readTaleDescription(const QByteArray &bytes, StoredSizeCheck check) {
  withTaleFormatErrors([&] { checkNesting(bytes); });
  DescriptionReader reader(check == StoredSizeCheck::RefusePastCap);
  return reader.read(bytes);
}
